// SPDX-License-Identifier: GPL-3.0-or-later
// The built module driven as a host drives it: loaded with dlopen, created through its exported
// entry with the tests' host callback, and used only through the AEffect record and the dispatcher:
// its exports, the record, the requests it leaves to the defaults, start-up orders, instances.

#include <gtest/gtest.h>

#include <elf.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/GuardedText.h"
#include "support/HostCallback.h"
#include "support/LoadedModule.h"
#include "support/ModuleInstance.h"
#include "support/SignalMeasures.h"
#include "support/TestSignals.h"
#include "vst/Opcodes.h"

namespace {

using drovask_test::boundedBytes;
using drovask_test::GuardedText;
using drovask_test::HostCall;
using drovask_test::HostCallback;
using drovask_test::LoadedModule;
using drovask_test::ModuleInstance;
using drovask_test::sameBits;
using drovask_test::VstEntry;

// The callback's record is static and outlives a test, so it is cleared before each one; otherwise
// the call counts and call(0) would include calls made by earlier tests.
class ModuleHost : public ::testing::Test {
protected:
    void SetUp() override { HostCallback::reset(); }
};

// ---- The dynamic symbol table ----

template <typename Ehdr, typename Shdr, typename Sym>
std::vector<std::pair<std::string, Sym>> definedDynamicSymbols(const std::vector<char>& file)
{
    // Walks the section headers to the dynamic symbol table and collects name and entry of each
    // symbol the module itself defines and makes visible. The ELF types are parameters because
    // 32-bit and 64-bit files lay out these records differently.
    std::vector<std::pair<std::string, Sym>> symbols;
    if (file.size() < sizeof(Ehdr))
        return symbols;
    // Records are copied out of the byte buffer rather than cast in place, since a file offset
    // gives no promise of alignment for the type.
    Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    auto section = [&](std::size_t i) {
        Shdr s;
        std::memcpy(&s, file.data() + header.e_shoff + i * header.e_shentsize, sizeof s);
        return s;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Shdr table = section(i);
        if (table.sh_type != SHT_DYNSYM)
            continue;
        // For a dynamic symbol table, sh_link holds the index of the string table that its names
        // are stored in.
        const Shdr strings = section(table.sh_link);
        // Entry 0 of an ELF symbol table is a reserved null symbol, so counting starts at 1.
        for (std::size_t k = 1; k < table.sh_size / sizeof(Sym); ++k) {
            Sym symbol;
            std::memcpy(&symbol, file.data() + table.sh_offset + k * sizeof(Sym), sizeof symbol);
            // An undefined symbol is an import, something the module needs from another library
            // and does not export.
            if (symbol.st_shndx == SHN_UNDEF)
                continue;
            // The upper four bits of st_info hold the binding. Weak symbols pass the test below
            // along with global ones, so a stray weak export is caught too.
            const unsigned char binding = symbol.st_info >> 4;
            if (binding == STB_LOCAL)
                continue;
            // st_name is an offset into the string table, and the name ends at its zero byte.
            symbols.emplace_back(std::string(file.data() + strings.sh_offset + symbol.st_name), symbol);
        }
    }
    return symbols;
}

// Reads the file itself rather than asking the loader: a lookup by name can show that an export
// exists, but not that there are no others.
TEST_F(ModuleHost, ModuleExportsExactlyTheEntryUnderItsTwoNames)
{
    std::ifstream stream(DROVASK_MODULE_PATH, std::ios::binary);
    ASSERT_TRUE(stream.good());
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::vector<char> file((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    ASSERT_GE(file.size(), static_cast<std::size_t>(EI_NIDENT));
    ASSERT_EQ(std::memcmp(file.data(), ELFMAG, SELFMAG), 0);

    std::set<std::string> names;
    std::set<std::uint64_t> addresses;
    // Generic because the two ELF classes yield different symbol types. Both sets drop duplicates,
    // so two names at one address leave two names and a single address.
    auto collect = [&](const auto& symbols) {
        for (const auto& [name, symbol] : symbols) {
            names.insert(name);
            addresses.insert(symbol.st_value);
            EXPECT_EQ(symbol.st_info & 0xf, STT_FUNC) << name;
        }
    };
    // The class byte in the identification bytes tells which record layout the rest of the file
    // uses.
    if (file[EI_CLASS] == ELFCLASS64)
        collect(definedDynamicSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file));
    else
        collect(definedDynamicSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file));

    EXPECT_EQ(names, (std::set<std::string>{"VSTPluginMain", "main"}));
    EXPECT_EQ(addresses.size(), 1u) << "the two names must be one function";

    // The same claim once more through the loaded module: both lookups must lead to one function
    // pointer.
    const VstEntry entry = LoadedModule::built().entry("VSTPluginMain");
    const VstEntry alias = LoadedModule::built().entry("main");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, alias);
}

TEST_F(ModuleHost, EntryAsksForTheHostVersionFirst)
{
    for (const char* name : {"VSTPluginMain", "main"}) {
        // Cleared for each name, so that call(0) is the first call of this entry and not of the
        // previous round.
        HostCallback::reset();
        AEffect* effect = LoadedModule::built().entry(name)(HostCallback::answer);
        ASSERT_NE(effect, nullptr) << name;
        ASSERT_GT(HostCallback::callCount(), 0u) << name;
        const HostCall& first = HostCallback::call(0);
        EXPECT_EQ(first.opcode, audioMasterVersion) << name;
        EXPECT_EQ(first.effect, nullptr) << name;
        EXPECT_EQ(first.index, 0) << name;
        EXPECT_EQ(first.value, 0) << name;
        EXPECT_EQ(first.ptr, nullptr) << name;
        EXPECT_EQ(first.opt, 0.0f) << name;
        EXPECT_EQ(effect->magic, kEffectMagic) << name;
        // Closing must answer 1, and it also ends the instance, which was created without a
        // ModuleInstance to own it.
        EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1) << name;
    }
}

TEST_F(ModuleHost, HostWithoutVersionGetsNoInstance)
{
    for (const char* name : {"VSTPluginMain", "main"}) {
        // With 0 the callback stands for a host that has no version to report. The entry must then
        // return null.
        HostCallback::reset(0);
        EXPECT_EQ(LoadedModule::built().entry(name)(HostCallback::answer), nullptr) << name;
        // Exactly one call: after the failed version query the entry must not ask the host for
        // anything else.
        ASSERT_EQ(HostCallback::callCount(), 1u) << name;
        EXPECT_EQ(HostCallback::call(0).opcode, audioMasterVersion) << name;
    }
}

// ---- The record ----

VstInt32 int32At(const AEffect* effect, std::size_t offset)
{
    // Reads the raw bytes at an offset, without going through the AEffect declaration, so a wrong
    // declaration cannot hide a wrong layout.
    VstInt32 value;
    std::memcpy(&value, reinterpret_cast<const char*>(effect) + offset, sizeof value);
    return value;
}

const void* pointerAt(const AEffect* effect, std::size_t offset)
{
    const void* value;
    std::memcpy(&value, reinterpret_cast<const char*>(effect) + offset, sizeof value);
    return value;
}

TEST_F(ModuleHost, RecordShowsTheEffectAtTheInterfaceOffsets)
{
    ModuleInstance instance;
    const AEffect* effect = instance.effect();
    ASSERT_NE(effect, nullptr);

    // Byte offsets of the VST 2.4 record as hosts read it.
    const bool wide = sizeof(void*) == 8;
    // With 8-byte pointers, padding follows the 4-byte magic, which puts the dispatcher at 8
    // instead of 4. The same happens after flags: it ends at 60, and resvd1 starts at 64. With
    // 4-byte pointers nothing is padded, so flags at 36 is followed by resvd1 at 40.
    const std::size_t magic = 0, dispatcher = wide ? 8 : 4, process = wide ? 16 : 8,
                      setParameter = wide ? 24 : 12, getParameter = wide ? 32 : 16, numPrograms = wide ? 40 : 20,
                      numParams = numPrograms + 4, numInputs = numPrograms + 8, numOutputs = numPrograms + 12,
                      flags = numPrograms + 16, resvd1 = wide ? 64 : 40, resvd2 = wide ? 72 : 44,
                      initialDelay = wide ? 80 : 48, object = wide ? 96 : 64, user = wide ? 104 : 68,
                      uniqueID = wide ? 112 : 72, version = wide ? 116 : 76, processReplacing = wide ? 120 : 80,
                      processDoubleReplacing = wide ? 128 : 84;
    // The last function pointer ends at 136 or 88; in both layouts 56 more bytes belong to the
    // record.
    EXPECT_EQ(sizeof(AEffect), wide ? 192u : 144u);

    EXPECT_EQ(int32At(effect, magic), 0x56737450);  // 'VstP'
    EXPECT_EQ(int32At(effect, numPrograms), 1);
    EXPECT_EQ(int32At(effect, numParams), 6);
    EXPECT_EQ(int32At(effect, numInputs), 2);
    EXPECT_EQ(int32At(effect, numOutputs), 2);
    EXPECT_EQ(int32At(effect, uniqueID), 0x4476346b);  // 'D' 'v' '4' 'k', 'D' most significant
    EXPECT_EQ(int32At(effect, version), 1);
    EXPECT_EQ(int32At(effect, initialDelay), 0);
    EXPECT_EQ(pointerAt(effect, resvd1), nullptr);
    EXPECT_EQ(pointerAt(effect, resvd2), nullptr);
    EXPECT_EQ(pointerAt(effect, user), nullptr);
    EXPECT_NE(pointerAt(effect, object), nullptr);

    // Each flag is masked by itself, so a failure names the flag, and bits outside these five are
    // not judged.
    const VstInt32 flagBits = int32At(effect, flags);
    EXPECT_EQ(flagBits & (1 << 4), 1 << 4) << "effFlagsCanReplacing";
    EXPECT_EQ(flagBits & (1 << 0), 0) << "effFlagsHasEditor";
    EXPECT_EQ(flagBits & (1 << 5), 0) << "effFlagsProgramChunks";
    EXPECT_EQ(flagBits & (1 << 8), 0) << "effFlagsIsSynth";
    EXPECT_EQ(flagBits & (1 << 12), 0) << "effFlagsCanDoubleReplacing";

    // processDoubleReplacing is left out here, because its flag is clear and the record may hold
    // null there.
    for (std::size_t offset : {dispatcher, process, setParameter, getParameter, processReplacing})
        EXPECT_NE(pointerAt(effect, offset), nullptr) << "offset " << offset;
    // Ties the offsets to the declared members: a member that the compiler places elsewhere would
    // differ from the bytes read at the fixed offset.
    EXPECT_EQ(pointerAt(effect, dispatcher), reinterpret_cast<const void*>(effect->dispatcher));
    EXPECT_EQ(pointerAt(effect, processReplacing), reinterpret_cast<const void*>(effect->processReplacing));
    EXPECT_EQ(pointerAt(effect, setParameter), reinterpret_cast<const void*>(effect->setParameter));
    EXPECT_EQ(pointerAt(effect, getParameter), reinterpret_cast<const void*>(effect->getParameter));
    EXPECT_EQ(pointerAt(effect, processDoubleReplacing), reinterpret_cast<const void*>(effect->processDoubleReplacing));
}

// ---- Dispatcher requests ----

TEST_F(ModuleHost, NoEditorNoChunksNoCapabilities)
{
    ModuleInstance instance;
    instance.start();

    // A marker value that is only compared, never followed. If the request wrote a pointer, the
    // marker would be gone.
    void* rect = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(instance.dispatch(effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(rect, reinterpret_cast<void*>(0x1234)) << "no rectangle is handed out";
    EXPECT_EQ(instance.dispatch(effEditOpen, 0, 0, nullptr), 0);
    EXPECT_EQ(instance.dispatch(effEditClose), 0);
    EXPECT_EQ(instance.dispatch(effEditIdle), 0);

    void* chunk = reinterpret_cast<void*>(0x5678);
    EXPECT_EQ(instance.dispatch(effGetChunk, 0, 0, &chunk), 0);
    // In VST 2.4, index 0 asks for the whole bank and index 1 for the current program; neither may
    // hand out a chunk.
    EXPECT_EQ(instance.dispatch(effGetChunk, 1, 0, &chunk), 0);
    EXPECT_EQ(chunk, reinterpret_cast<void*>(0x5678));

    for (const char* capability : {"somethingUnknown", "", "receiveVstMidiEvent", "bypass"}) {
        // The request takes a writable pointer, so the literal is copied. The empty string still
        // passes a valid pointer, unlike the null request after the loop.
        std::string text = capability;
        EXPECT_EQ(instance.dispatch(effCanDo, 0, 0, text.data()), 0) << capability;
    }
    EXPECT_EQ(instance.dispatch(effCanDo, 0, 0, nullptr), 0);

    // The requests the plug-in leaves to the defaults.
    struct Default {
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr answer;
    };
    const Default defaults[] = {
        {effCanBeAutomated, 3, 1},        {effGetPlugCategory, 0, 0},       {effGetTailSize, 0, 0},
        {effGetProgram, 0, 0},            {effGetInputProperties, 0, 0},    {effGetOutputProperties, 0, 0},
        {effGetParameterProperties, 0, 0}, {effVendorSpecific, 0, 0},       {effProcessEvents, 0, 0},
        {effSetProcessPrecision, 0, 0},   {effGetNumMidiInputChannels, 0, 0}, {effGetNumMidiOutputChannels, 0, 0},
        {effIdentify, 0, 0x4e764566},     // 'NvEf'
        {9999, 0, 0},                     // unknown
    };
    for (const Default& d : defaults)
        EXPECT_EQ(instance.dispatch(d.opcode, d.index), d.answer) << "opcode " << d.opcode;

    GuardedText indexedName;
    EXPECT_EQ(instance.dispatch(effGetProgramNameIndexed, 0, 0, indexedName.data()), 0);
    EXPECT_TRUE(indexedName.untouched());
    char valueText[] = "0.9";
    EXPECT_EQ(instance.dispatch(effString2Parameter, 2, 0, valueText), 0);
    // Parameter 2 must still hold its initial 0.5; had the text been parsed, it would read 0.9.
    EXPECT_EQ(instance.effect()->getParameter(instance.effect(), 2), 0.5f) << "a text set a parameter";
    // Creating the instance accounts for the one call allowed; no request above may add another.
    EXPECT_LE(HostCallback::callCount(), 1u) << "nothing but the version query reaches the host";
}

// ---- Host call orders and processing ----

using drovask_test::kTwoPi;

std::vector<float> guitar(std::size_t frames)
{
    // Noise under a 110 Hz sine. The pitch is worked out for 44100 Hz, so one period is about 401
    // frames; an instance set to 96000 Hz takes the same samples as a tone of about 239 Hz.
    std::vector<float> samples = drovask_test::noise(frames, 0.1f, 99u);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] += 0.5f * static_cast<float>(std::sin(kTwoPi * 110.0 * static_cast<double>(i) / 44100.0));
    return samples;
}

// One block of input; the harness checks that both outputs carry the same samples.
void expectUsableOutput(ModuleInstance& instance, const std::vector<float>& input, const char* what)
{
    const std::vector<float> out = instance.render(input, input.size());
    double energy = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Checked for each sample because the sum alone would not do: an infinite sample would
        // make the energy infinite and pass the threshold.
        ASSERT_TRUE(std::isfinite(out[i])) << what << ", frame " << i;
        energy += static_cast<double>(out[i]) * out[i];
    }
    // Rules out silence rather than measuring loudness: over 1024 frames, a sum of 1e-3 is an RMS
    // of only about 0.001.
    EXPECT_GT(energy, 1e-3) << what;
}

TEST_F(ModuleHost, ProcessingWorksWhateverTheOrderOfTheStartUpCalls)
{
    // The blocks below each use a new instance, so no start-up order can profit from requests made
    // in an earlier one.
    const std::vector<float> input = guitar(1024);
    {
        ModuleInstance instance;  // processing at once, before effOpen and any resume
        expectUsableOutput(instance, input, "before any request");
    }
    {
        ModuleInstance instance;  // rate and block size before effOpen, resumed twice
        instance.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
        instance.dispatch(effSetBlockSize, 0, 1024);
        instance.dispatch(effOpen);
        instance.dispatch(effMainsChanged, 0, 1);
        instance.dispatch(effMainsChanged, 0, 1);
        expectUsableOutput(instance, input, "rate before open, resumed twice");
    }
    {
        ModuleInstance instance;  // opened, never resumed, rate changed to a 1x rate between blocks
        instance.dispatch(effOpen);
        expectUsableOutput(instance, input, "opened, not resumed");
        instance.dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
        expectUsableOutput(instance, input, "after a change to 96000 Hz");
        instance.dispatch(effMainsChanged, 0, 0);
        // The instance stays suspended here: effStartProcess comes without a new effMainsChanged
        // of 1, and processing must work all the same.
        instance.dispatch(effStartProcess);
        expectUsableOutput(instance, input, "suspended, then started");
        instance.dispatch(effStopProcess);
    }
}

TEST_F(ModuleHost, DefaultRateIs44100AndSetSampleRateReachesTheRenderer)
{
    const std::vector<float> input = guitar(2048);
    // One instance is never told a rate, one is told 44100 Hz and one 96000 Hz; all three then get
    // the same input.
    ModuleInstance byDefault, explicitRate, otherRate;
    explicitRate.setSampleRate(44100.0f);
    otherRate.setSampleRate(96000.0f);
    const std::vector<float> a = byDefault.render(input, input.size());
    EXPECT_TRUE(sameBits(a, explicitRate.render(input, input.size())));
    // The counterpart to the check above: if the rate were ignored, all outputs would match and
    // the first comparison would prove nothing.
    EXPECT_FALSE(sameBits(a, otherRate.render(input, input.size())));
}

TEST_F(ModuleHost, SuspendAndResumeLeaveTheSignalStateAlone)
{
    const std::vector<float> first = guitar(700), second = drovask_test::noise(700, 0.3f, 5u);
    // Two instances take the same input, and only one is interrupted between the two renders. Any
    // state cleared or changed by the interruption would show as a difference in the second.
    ModuleInstance steady, interrupted;
    steady.start();
    interrupted.start();
    const std::vector<float> s1 = steady.render(first, first.size());
    const std::vector<float> i1 = interrupted.render(first, first.size());
    interrupted.dispatch(effMainsChanged, 0, 0);
    // The announced block shrinks to 64 while the next render still passes 700 frames at once, so
    // the announcement must not alter the output either.
    interrupted.dispatch(effSetBlockSize, 0, 64);
    interrupted.dispatch(effMainsChanged, 0, 1);
    // Equal before the interruption, so a mismatch in the next check can only come from what
    // happened in between.
    EXPECT_TRUE(sameBits(s1, i1));
    EXPECT_TRUE(sameBits(steady.render(second, second.size()), interrupted.render(second, second.size())));
}

TEST_F(ModuleHost, InstancesAreIndependent)
{
    const std::vector<float> warmUp = drovask_test::noise(4096, 0.9f, 31u), probe = guitar(1024);
    ModuleInstance a, b;
    ASSERT_NE(a.effect(), b.effect());
    a.start();
    b.start();

    // Changes A's first parameter and program name, then reads both from B, which must still show
    // its initial values.
    a.effect()->setParameter(a.effect(), 0, 0.9f);
    char name[] = "Instance A";
    a.dispatch(effSetProgramName, 0, 0, name);
    EXPECT_EQ(b.effect()->getParameter(b.effect(), 0), 0.5f);
    GuardedText programB;
    b.dispatch(effGetProgramName, 0, 0, programB.data());
    EXPECT_EQ(programB.prefix(25), boundedBytes("by Quenmoor", 24));

    // A's processing leaves B's signal state as a new instance's.
    a.effect()->setParameter(a.effect(), 0, 0.5f);
    // A is back at 0.5 by now, so the two instances have equal settings and differ only in the
    // noise A has processed.
    a.render(warmUp, warmUp.size());
    const std::vector<float> fromA = a.render(probe, probe.size());
    const std::vector<float> fromB = b.render(probe, probe.size());
    // The reference for B: an instance created after all of A's work, given the same probe as its
    // first input.
    ModuleInstance c;
    c.start();
    EXPECT_TRUE(sameBits(fromB, c.render(probe, probe.size())));
    // Shows that the warm-up does leave a trace in the output. Without that, B matching a new
    // instance would say nothing about shared state.
    EXPECT_FALSE(sameBits(fromA, fromB)) << "A's own history shapes its output";
    EXPECT_EQ(a.close(), 1);
    // B still works after A is gone.
    expectUsableOutput(b, probe, "after the other instance closed");
}

}  // namespace
