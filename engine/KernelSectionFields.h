// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <type_traits>

#include "dsp/Biquad.h"
#include "dsp/FieldList.h"
#include "dsp/OnePoleHighPass.h"
#include "dsp/OnePoleLowPass.h"
#include "engine/KernelBiquad.h"
#include "engine/KernelHighPass.h"
#include "engine/KernelLowPass.h"

// What a field of a section is to the block engine: a coefficient, which it reads with the other
// settings (settingsChanged), or history, which it takes when it starts to hold the signal state
// and gives back (syncStages).
enum class SectionRole { kCoefficient, kHistory };

// A section kind beside its kernel record: visitFields calls visit(&Section::field, &Record::field,
// role) for every field, in declaration order. Under the lists, checks that fail to compile when
// a field is added to a section or to its record but not to the list.
template <typename Section>
struct KernelSectionFields;

template <>
struct KernelSectionFields<Biquad> {
    using Record = KernelBiquad;

    template <typename Visit>
    static constexpr void visitFields(Visit&& visit)
    {
        visit(&Biquad::b0, &KernelBiquad::b0, SectionRole::kCoefficient);
        visit(&Biquad::b1, &KernelBiquad::b1, SectionRole::kCoefficient);
        visit(&Biquad::b2, &KernelBiquad::b2, SectionRole::kCoefficient);
        visit(&Biquad::a1, &KernelBiquad::a1, SectionRole::kCoefficient);
        visit(&Biquad::a2, &KernelBiquad::a2, SectionRole::kCoefficient);
        visit(&Biquad::y1, &KernelBiquad::y1, SectionRole::kHistory);
        visit(&Biquad::y2, &KernelBiquad::y2, SectionRole::kHistory);
        visit(&Biquad::x1, &KernelBiquad::x1, SectionRole::kHistory);
        visit(&Biquad::x2, &KernelBiquad::x2, SectionRole::kHistory);
    }
};

template <>
struct KernelSectionFields<OnePoleHighPass> {
    using Record = KernelHighPass;

    template <typename Visit>
    static constexpr void visitFields(Visit&& visit)
    {
        visit(&OnePoleHighPass::x1, &KernelHighPass::x1, SectionRole::kHistory);
        visit(&OnePoleHighPass::y1, &KernelHighPass::y1, SectionRole::kHistory);
        visit(&OnePoleHighPass::gain, &KernelHighPass::gain, SectionRole::kCoefficient);
        visit(&OnePoleHighPass::pole, &KernelHighPass::pole, SectionRole::kCoefficient);
    }
};

template <>
struct KernelSectionFields<OnePoleLowPass> {
    using Record = KernelLowPass;

    template <typename Visit>
    static constexpr void visitFields(Visit&& visit)
    {
        visit(&OnePoleLowPass::y1, &KernelLowPass::y1, SectionRole::kHistory);
        visit(&OnePoleLowPass::gain, &KernelLowPass::gain, SectionRole::kCoefficient);
        visit(&OnePoleLowPass::pole, &KernelLowPass::pole, SectionRole::kCoefficient);
    }
};

// One side of a section kind's list as a field list of its own (dsp/FieldList.h).
template <typename Section, bool kRecordSide>
struct KernelSectionSide {
    template <typename Visit>
    static constexpr void visitFields(Visit&& visit)
    {
        KernelSectionFields<Section>::visitFields([&](auto section, auto record, SectionRole) {
            if constexpr (kRecordSide)
                visit("", record);
            else
                visit("", section);
        });
    }
};

// True when a and b are pointers to one member. (A function, since g++ 12 does not see the type
// of a generic lambda's parameter in an if constexpr of a lambda inside it.)
template <typename A, typename B>
constexpr bool sameMember(A a, B b)
{
    if constexpr (std::is_same_v<A, B>)
        return a == b;
    else
        return false;
}

// True when the list of a section kind names each of its entries' fields once, on both sides, and
// pairs fields of one type; with the sizes below, it then names every field of both.
template <typename Section>
constexpr bool namesEachFieldOnce()
{
    using Fields = KernelSectionFields<Section>;
    bool once = true;
    Fields::visitFields([&](auto section, auto record, SectionRole) {
        static_assert(std::is_same_v<decltype(Section{}.*section), decltype(typename Fields::Record{}.*record)>,
                      "a section's field and its record's are of one type");
        int sections = 0, records = 0;
        Fields::visitFields([&](auto otherSection, auto otherRecord, SectionRole) {
            sections += sameMember(otherSection, section);
            records += sameMember(otherRecord, record);
        });
        once = once && sections == 1 && records == 1;
    });
    return once;
}

template <typename Section>
constexpr bool listsEveryField()
{
    using Record = typename KernelSectionFields<Section>::Record;
    return namesEachFieldOnce<Section>() && fieldListSize<KernelSectionSide<Section, false>>() == sizeof(Section) &&
           fieldListSize<KernelSectionSide<Section, true>>() == sizeof(Record);
}

static_assert(listsEveryField<Biquad>(), "KernelSectionFields<Biquad> lists every field of Biquad and KernelBiquad");
static_assert(listsEveryField<OnePoleHighPass>(),
              "KernelSectionFields<OnePoleHighPass> lists every field of OnePoleHighPass and KernelHighPass");
static_assert(listsEveryField<OnePoleLowPass>(),
              "KernelSectionFields<OnePoleLowPass> lists every field of OnePoleLowPass and KernelLowPass");
