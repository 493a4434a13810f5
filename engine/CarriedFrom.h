// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a field of a fused step's kernel record comes from in the chain's stages. A record lists
// its fields, in declaration order, in
//   template <typename Chain, typename Carry> static constexpr void visitCarried(int stage, Carry&& carry)
// calling carry(&Record::field, from) for each, from being one of
//   carriedFrom(&Owner::sections, s)            section s of an array of sections (by preamp stage),
//   carriedFrom(&Owner::section)                a section the stage owns on its own,
//   carriedFrom(&Owner::setting)                a setting, or element s of an array of them with s,
//   carriedIf(holds, &Owner::setting, neutral)  the setting where holds, else the constant neutral:
//                                               a factor the step's formula has in every stage
//                                               that holds it in only some (1 leaves a product
//                                               bit for bit),
//   carriedIf(holds, &Owner::section)           a section the stage owns, carried where holds;
//                                               elsewhere the record's section is neither taken
//                                               nor given back, and the step does not run it,
//   carriedValue(v)                             a constant of the step, such as whether it runs
//                                               a section that only some stages hold,
//   carriedPart<Part>(s)                        a part of the record with a list of its own.
// Owner is one of Chain's stage types (StageTypes, engine/Stages.h); the lists are templates on
// Chain so that the records, which the kernel units include first, include none of the stages'
// formulas. The block engine takes, reads and gives back every field through these lists, and
// checks when it compiles that each names every field of its record once and that every section
// of the stages is carried by exactly one fused step (engine/CarriedTransfer.h).

template <typename Owner, typename Field>
struct CarriedFrom {
    Field Owner::*field;
    int index;     // the element of an array field; −1 for a field that is not an array
    bool neutral;  // a stage that does not hold the setting (value stands in) or the section
    double value;
};

template <typename Owner, typename Field>
constexpr CarriedFrom<Owner, Field> carriedFrom(Field Owner::*field, int index = -1)
{
    return {field, index, false, 0.0};
}

template <typename Owner, typename Field>
constexpr CarriedFrom<Owner, Field> carriedIf(bool holds, Field Owner::*field, double neutral)
{
    return {field, -1, !holds, neutral};
}

template <typename Owner, typename Field>
constexpr CarriedFrom<Owner, Field> carriedIf(bool holds, Field Owner::*section)
{
    return {section, -1, !holds, 0.0};
}

struct CarriedValue {
    double value;
};

constexpr CarriedValue carriedValue(double value)
{
    return {value};
}

template <typename Part>
struct CarriedPart {
    int stage;
};

template <typename Part>
constexpr CarriedPart<Part> carriedPart(int stage)
{
    return {stage};
}
