// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

#include "dsp/FieldList.h"
#include "engine/CarriedFrom.h"
#include "engine/FusedSteps.h"
#include "engine/KernelSectionFields.h"
#include "engine/Stages.h"

// The block engine's transfers between the fused steps' records and the stages, made from the
// records' lists of what they carry (engine/CarriedFrom.h), and the checks that fail to compile
// when a list misses a field of its record or a section of the stages.

enum class Transfer {
    kTake,          // every field of every section into the records: the engine starts to hold the state
    kReadSettings,  // the sections' coefficients and the settings (settingsChanged)
    kGiveBack,      // the sections' history back into the stages (syncStages)
};

namespace carried {

template <typename Field>
struct SectionIn {
    using Section = void;
};
template <typename Section_>
struct SectionIn<std::unique_ptr<Section_>> {
    using Section = Section_;
};
template <typename Section_>
struct SectionIn<std::unique_ptr<Section_[]>> {
    using Section = Section_;
};
// The section kind a field of a stage holds (one section or an array of them), void for others.
template <typename Field>
using SectionOf = typename SectionIn<Field>::Section;

template <typename Owner>
Owner& stageOf(const Stages& stages)
{
    if constexpr (std::is_same_v<Owner, InputFir>)
        return stages.inputFir;
    else if constexpr (std::is_same_v<Owner, Preamp>)
        return stages.preamp;
    else if constexpr (std::is_same_v<Owner, ToneStack>)
        return stages.toneStack;
    else {
        static_assert(std::is_same_v<Owner, PowerAmp>, "a carried field belongs to one of the four stages");
        return stages.powerAmp;
    }
}

template <typename Owner, typename Field>
SectionOf<Field>& sectionAt(Owner& owner, const CarriedFrom<Owner, Field>& from)
{
    if constexpr (std::is_same_v<Field, std::unique_ptr<SectionOf<Field>[]>>)
        return (owner.*from.field)[from.index];
    else
        return *(owner.*from.field);
}

template <typename Owner, typename Field>
double settingAt(const Owner& owner, const CarriedFrom<Owner, Field>& from)
{
    if (from.neutral)
        return from.value;
    if constexpr (std::is_array_v<Field>)
        return (owner.*from.field)[from.index];
    else
        return owner.*from.field;
}

// carry(&Record::field, from) of a record's list, applied to one record.
template <Transfer kTransfer, typename Record>
class Transferring {
public:
    Transferring(Record& record, const Stages& stages) : record_(record), stages_(stages) {}

    template <typename Field, typename Class, typename Owner, typename From>
    void operator()(Field Class::*member, const CarriedFrom<Owner, From>& from) const
    {
        using Section = SectionOf<From>;
        auto& kernel = record_.*member;
        Owner& owner = stageOf<Owner>(stages_);
        if constexpr (!std::is_void_v<Section>) {
            static_assert(std::is_same_v<Field, typename KernelSectionFields<Section>::Record>,
                          "a section is carried in the kernel record of its kind");
            if (from.neutral)
                return;
            auto& section = sectionAt(owner, from);
            KernelSectionFields<Section>::visitFields([&](auto sectionField, auto kernelField, SectionRole role) {
                if constexpr (kTransfer == Transfer::kTake)
                    kernel.*kernelField = section.*sectionField;
                else if constexpr (kTransfer == Transfer::kReadSettings) {
                    if (role == SectionRole::kCoefficient)
                        kernel.*kernelField = section.*sectionField;
                } else {
                    if (role == SectionRole::kHistory)
                        section.*sectionField = kernel.*kernelField;
                }
            });
        } else {
            static_assert(std::is_same_v<Field, double>, "a setting is carried as a double");
            if constexpr (kTransfer == Transfer::kReadSettings)
                kernel = settingAt(owner, from);
        }
    }

    template <typename Field, typename Class>
    void operator()(Field Class::*member, CarriedValue value) const
    {
        static_assert(std::is_same_v<Field, double>, "a constant is carried as a double");
        if constexpr (kTransfer == Transfer::kReadSettings)
            record_.*member = value.value;
    }

    template <typename Part, typename Class>
    void operator()(Part Class::*member, CarriedPart<Part> part) const
    {
        using Target = std::conditional_t<std::is_const_v<Record>, const Part, Part>;
        Part::template visitCarried<StageTypes>(part.stage, Transferring<kTransfer, Target>(record_.*member, stages_));
    }

private:
    Record& record_;
    const Stages& stages_;
};

template <typename From>
struct PartIn {
    using Part = void;
};
template <typename Part_>
struct PartIn<CarriedPart<Part_>> {
    using Part = Part_;
};
// The record part a list entry carries, void for a section or a setting.
template <typename From>
using PartOf = typename PartIn<From>::Part;

// How often Record's list for stage s carries element index of a stage's field (−1: the field).
template <typename Record, typename Owner, typename Field>
constexpr int timesCarriedBy(int s, Field Owner::*field, int index)
{
    int times = 0;
    Record::template visitCarried<StageTypes>(s, [&](auto, auto from) {
        using From = decltype(from);
        if constexpr (!std::is_void_v<PartOf<From>>)
            times += timesCarriedBy<PartOf<From>>(from.stage, field, index);
        else if constexpr (std::is_same_v<From, CarriedFrom<Owner, Field>>)
            times += !from.neutral && from.field == field && from.index == index;
    });
    return times;
}

template <typename Owner, typename Field>
constexpr int timesCarried(Field Owner::*field, int index)
{
    int times = 0;
    const FusedSteps steps{};
    steps.forEach([&](const auto& record, int s) {
        using Record = std::remove_const_t<std::remove_reference_t<decltype(record)>>;
        times += timesCarriedBy<Record>(s, field, index);
    });
    return times;
}

// True when Record's list for stage s names each field of the record once, and every field: the
// fields it names, laid out as the compiler does, fill the record. Parts are checked the same way.
template <typename Record>
constexpr bool listsEveryFieldOnce(int s)
{
    FieldListLayout layout;
    bool once = true;
    Record::template visitCarried<StageTypes>(s, [&](auto member, auto from) {
        layout("", member);
        int times = 0;
        Record::template visitCarried<StageTypes>(s, [&](auto other, auto) { times += sameMember(other, member); });
        once = once && times == 1;
        using From = decltype(from);
        if constexpr (!std::is_void_v<PartOf<From>>)
            once = once && listsEveryFieldOnce<PartOf<From>>(from.stage);
    });
    const std::size_t size = (layout.end + layout.alignment - 1) / layout.alignment * layout.alignment;
    return once && size == sizeof(Record);
}

// A visitor of a stage's field list (visitFields): every section the stage holds must be carried
// by exactly one fused step; an array of sections holds one for each preamp stage 1..kStages.
template <typename Owner>
class EverySectionOnce {
public:
    explicit constexpr EverySectionOnce(bool& once) : once_(once) {}

    template <typename Field>
    constexpr void operator()(const char*, Field Owner::*field) const
    {
        if constexpr (!std::is_void_v<SectionOf<Field>>)
            once_ = once_ && timesCarried(field, -1) == 1;
    }

    template <typename Section>
    constexpr void operator()(const char*, std::unique_ptr<Section[]> Owner::*field, std::size_t count) const
    {
        for (int i = 0; i < static_cast<int>(count); ++i) {
            const bool used = i >= 1 && i <= PreampLayout::kStages;
            once_ = once_ && timesCarried(field, i) == (used ? 1 : 0);
        }
    }

private:
    bool& once_;
};

constexpr bool everySectionCarriedOnce()
{
    bool once = true;
    InputFir::visitFields(EverySectionOnce<InputFir>(once));
    Preamp::visitFields(EverySectionOnce<Preamp>(once));
    ToneStack::visitFields(EverySectionOnce<ToneStack>(once));
    PowerAmp::visitFields(EverySectionOnce<PowerAmp>(once));
    return once;
}

constexpr bool everyRecordListsItsFields()
{
    bool once = true;
    const FusedSteps steps{};
    steps.forEach([&](const auto& record, int s) {
        using Record = std::remove_const_t<std::remove_reference_t<decltype(record)>>;
        once = once && listsEveryFieldOnce<Record>(s);
    });
    return once;
}

static_assert(everyRecordListsItsFields(), "each fused step's list names every field of its record once");
static_assert(everySectionCarriedOnce(), "the fused steps carry every section of the stages, each exactly once");

}  // namespace carried

// Applies one transfer to every fused step's record.
template <Transfer kTransfer, typename Steps>
void transfer(Steps& steps, const Stages& stages)
{
    steps.forEach([&](auto& record, int s) {
        using Record = std::remove_reference_t<decltype(record)>;
        std::remove_const_t<Record>::template visitCarried<StageTypes>(
            s, carried::Transferring<kTransfer, Record>(record, stages));
    });
}
