// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// A stage whose state is handed between renderers lists its fields beside them:
//   template <typename Visit> static constexpr void visitFields(Visit&& visit)
// calls visit(name, &Stage::field) for every field in declaration order, and
// visit(name, &Stage::field, count) for a pointer that owns an array of count sections.
// fieldListSize<Stage>() lays the listed fields out as the compiler does, so that
//   static_assert(fieldListSize<Stage>() == sizeof(Stage), ...)
// beside the list fails to compile when a field is added to the stage but not to the list (unless
// it fits into the padding behind a 4-byte field).

struct FieldListLayout {
    std::size_t end = 0;
    std::size_t alignment = 1;

    template <typename Stage, typename Field>
    constexpr void operator()(const char*, Field Stage::*, std::size_t = 0)
    {
        end = (end + alignof(Field) - 1) / alignof(Field) * alignof(Field) + sizeof(Field);
        if (alignof(Field) > alignment)
            alignment = alignof(Field);
    }
};

template <typename Stage>
constexpr std::size_t fieldListSize()
{
    FieldListLayout layout;
    Stage::visitFields(layout);
    return (layout.end + layout.alignment - 1) / layout.alignment * layout.alignment;
}
