// SPDX-License-Identifier: GPL-3.0-or-later
// The built module, driven through its binary interface (dlopen, VSTPluginMain, the AEffect record)
// from a host thread whose floating-point state is not the usual one: other MXCSR rounding modes,
// flush-to-zero and denormals-are-zero, other x87 precisions (on x86); other FPCR (64-bit ARM) or
// FPSCR (32-bit ARM) rounding modes, flush-to-zero, default NaN and trap enables; elsewhere the
// rounding modes of <cfenv>. The output, the parameters read back and their display texts keep the bits they
// have in the default state, and every call into the module gives the thread's state back as it
// found it, exception flags included.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/GuardedText.h"
#include "support/HostBuffers.h"
#include "support/LoadedModule.h"
#include "support/ModuleInstance.h"
#include "support/SignalMeasures.h"
#include "support/TestSignals.h"
#include "vst/Opcodes.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)
struct ThreadState {
    std::uint16_t x87Control;
    std::uint32_t mxcsr;
};

const ThreadState kDefaultState{0x37f, 0x1f80};

ThreadState presentState()
{
    ThreadState state{};
    __asm__ __volatile__("fnstcw %0" : "=m"(state.x87Control));
    __asm__ __volatile__("stmxcsr %0" : "=m"(state.mxcsr));
    return state;
}

void setState(const ThreadState& state)
{
    __asm__ __volatile__("fldcw %0" : : "m"(state.x87Control) : "memory");
    __asm__ __volatile__("ldmxcsr %0" : : "m"(state.mxcsr) : "memory");
}

bool operator!=(const ThreadState& a, const ThreadState& b) { return a.x87Control != b.x87Control || a.mxcsr != b.mxcsr; }

std::string describe(const ThreadState& state)
{
    char text[48];
    std::snprintf(text, sizeof text, "x87 0x%04x, MXCSR 0x%04x", state.x87Control, state.mxcsr);
    return text;
}
#elif defined(__aarch64__)
struct ThreadState {
    std::uint64_t fpcr;
    std::uint64_t fpsr;
};

const ThreadState kDefaultState{0, 0};

ThreadState presentState()
{
    ThreadState state{};
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(state.fpcr));
    __asm__ __volatile__("mrs %0, fpsr" : "=r"(state.fpsr));
    return state;
}

void setState(const ThreadState& state)
{
    __asm__ __volatile__("msr fpcr, %0" : : "r"(state.fpcr) : "memory");
    __asm__ __volatile__("msr fpsr, %0" : : "r"(state.fpsr) : "memory");
}

bool operator!=(const ThreadState& a, const ThreadState& b) { return a.fpcr != b.fpcr || a.fpsr != b.fpsr; }

std::string describe(const ThreadState& state)
{
    char text[64];
    std::snprintf(text, sizeof text, "FPCR 0x%08llx, FPSR 0x%08llx", static_cast<unsigned long long>(state.fpcr),
                  static_cast<unsigned long long>(state.fpsr));
    return text;
}
#elif defined(__arm__) && defined(__ARM_FP)
// FPSCR without the comparison flags (bits 28-31), which no call keeps.
struct ThreadState {
    std::uint32_t fpscr;
};

constexpr std::uint32_t kFpscrKept = 0x0fffffff;
const ThreadState kDefaultState{0};

ThreadState presentState()
{
    ThreadState state{};
    __asm__ __volatile__("vmrs %0, fpscr" : "=r"(state.fpscr));
    state.fpscr &= kFpscrKept;
    return state;
}

void setState(const ThreadState& state) { __asm__ __volatile__("vmsr fpscr, %0" : : "r"(state.fpscr) : "memory"); }

bool operator!=(const ThreadState& a, const ThreadState& b) { return a.fpscr != b.fpscr; }

std::string describe(const ThreadState& state)
{
    char text[32];
    std::snprintf(text, sizeof text, "FPSCR 0x%08x", static_cast<unsigned>(state.fpscr));
    return text;
}
#else
// Elsewhere the module keeps only the rounding mode to nearest.
struct ThreadState {
    int rounding;
};

const ThreadState kDefaultState{FE_TONEAREST};

ThreadState presentState() { return {std::fegetround()}; }
void setState(const ThreadState& state) { std::fesetround(state.rounding); }
bool operator!=(const ThreadState& a, const ThreadState& b) { return a.rounding != b.rounding; }
std::string describe(const ThreadState& state) { return "rounding mode " + std::to_string(state.rounding); }
#endif

// What a host gets from one session: the first output (HostBuffers checks that the second is the
// same in every block), and each parameter's value as read back and its display text.
struct Session {
    std::vector<float> output;
    std::vector<float> parameters;
    std::vector<std::string> displays;
    std::size_t calls = 0;
    std::string stateChange;  // the first call that did not give the thread's state back
    std::string fault;        // what the harness found wrong, if anything
};

// Runs a whole session (entry, start-up, settings, 2 s of audio in blocks of 256 frames, read-back,
// effClose) with the thread in state, checking the state after every call into the module. The
// settings are loud and off the defaults, TREBLE is the smallest positive float (a denormal), and
// the signal is noise with a quiet decay of it.
Session runSession(const ThreadState& state)
{
    constexpr std::size_t kBlock = 256;
    std::vector<float> input = drovask_test::noise(2 * 48000, 0.9f);
    for (std::size_t i = input.size() / 2; i < input.size(); ++i)
        input[i] *= 1e-3f;
    float treble;
    const std::uint32_t smallestDenormal = 1;
    std::memcpy(&treble, &smallestDenormal, sizeof treble);
    const drovask_test::ParameterValues settings = {1.0f, 0.8f, 0.25f, treble, 1.0f, 0.7f};

    Session session;
    auto checked = [&](const char* what, auto call) {
        const ThreadState before = presentState();
        call();
        const ThreadState after = presentState();
        ++session.calls;
        if (session.stateChange.empty() && after != before)
            session.stateChange = std::string(what) + " left " + describe(after) + " where the host had " + describe(before);
    };

    const ThreadState own = presentState();
    try {
        // Made in the thread's own state: the buffers' constructor computes the second input.
        drovask_test::LoadedModule& module = drovask_test::LoadedModule::built();
        drovask_test::HostBuffers buffers(kBlock);
        setState(state);
        std::unique_ptr<drovask_test::ModuleInstance> instance;
        checked("VSTPluginMain", [&] { instance = std::make_unique<drovask_test::ModuleInstance>(module); });
        checked("effOpen", [&] { instance->dispatch(effOpen); });
        checked("effSetSampleRate", [&] { instance->setSampleRate(48000.0f); });
        checked("effSetBlockSize", [&] { instance->dispatch(effSetBlockSize, 0, kBlock); });
        checked("effMainsChanged", [&] { instance->dispatch(effMainsChanged, 0, 1); });
        for (VstInt32 index = 0; index < 6; ++index)
            checked("setParameter", [&] { instance->setParameter(index, settings[index]); });
        for (std::size_t done = 0; done < input.size(); done += kBlock) {
            buffers.load(input.data() + done, kBlock);
            checked("processReplacing", [&] { instance->process(buffers, static_cast<VstInt32>(kBlock)); });
            session.output.insert(session.output.end(), buffers.output(0), buffers.output(0) + kBlock);
        }
        for (VstInt32 index = 0; index < 6; ++index) {
            checked("getParameter", [&] { session.parameters.push_back(instance->getParameter(index)); });
            drovask_test::GuardedText text;
            checked("effGetParamDisplay", [&] { instance->dispatch(effGetParamDisplay, index, 0, text.data()); });
            session.displays.emplace_back(text.data());
        }
        checked("effClose", [&] { instance->close(); });
    } catch (const std::exception& error) {
        session.fault = error.what();
    }
    setState(own);
    return session;
}

std::size_t differingSamples(const std::vector<float>& a, const std::vector<float>& b)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        count += std::memcmp(&a[i], &b[i], sizeof(float)) != 0;
    return count;
}

struct HostState {
    const char* name;
    ThreadState state;
};

class ModuleFloatingPointState : public ::testing::TestWithParam<HostState> {
protected:
    static void SetUpTestSuite() { reference = new Session(runSession(kDefaultState)); }
    static void TearDownTestSuite()
    {
        delete reference;
        reference = nullptr;
    }
    static Session* reference;
};

Session* ModuleFloatingPointState::reference = nullptr;

TEST_P(ModuleFloatingPointState, OutputAndTextsKeepTheirBitsAndTheHostStateComesBack)
{
    ASSERT_TRUE(reference->fault.empty()) << reference->fault;
    ASSERT_EQ(reference->output.size(), 2u * 48000u);
    EXPECT_TRUE(reference->stateChange.empty()) << reference->stateChange;
    // The reference itself must be loud, and the denormal TREBLE must survive the round trip.
    float peak = 0.0f;
    for (float sample : reference->output)
        peak = std::max(peak, std::fabs(sample));
    EXPECT_GT(peak, 0.1f);
    EXPECT_GT(reference->parameters[3], 0.0f);

    const Session session = runSession(GetParam().state);
    ASSERT_TRUE(session.fault.empty()) << session.fault;
    ASSERT_EQ(session.output.size(), reference->output.size());
    EXPECT_TRUE(session.stateChange.empty()) << session.stateChange;
    EXPECT_EQ(session.calls, reference->calls);
    EXPECT_TRUE(drovask_test::sameBits(session.output, reference->output))
        << differingSamples(session.output, reference->output) << " of " << session.output.size() << " samples differ";
    EXPECT_TRUE(drovask_test::sameBits(session.parameters, reference->parameters)) << "a parameter reads back otherwise";
    EXPECT_EQ(session.displays, reference->displays);
}

#if defined(__x86_64__) || defined(__i386__)
// MXCSR 0x1f80 with the rounding mode (bits 13-14), flush-to-zero (15) and denormals-are-zero (6)
// changed, exception flags left set as a host leaves them, and x87 precisions other than 64 bits.
const HostState kHostStates[] = {
    {"RoundDown", {0x37f, 0x3f80}},
    {"RoundUp", {0x37f, 0x5f80}},
    {"RoundTowardZero", {0x37f, 0x7f80}},
    {"FlushToZeroDenormalsAreZero", {0x37f, 0x9fc0}},
    {"FlagsSet", {0x37f, 0x1fbf}},
    {"X87Double", {0x27f, 0x1f80}},
    {"X87SingleRoundUpFlushToZero", {0x87f, 0xdfc0}},
};
#elif defined(__aarch64__)
// FPCR with the rounding mode (bits 22-23), flush-to-zero (24, and 19 for half precision), default
// NaN (25), FEAT_AFP's alternate handling (FIZ 0, AH 1, NEP 2) and the trap enables (8-12, 15)
// changed, and exception flags (FPSR) left set as a host leaves them. A processor reads the bits it
// lacks as zero.
const HostState kHostStates[] = {
    {"RoundUp", {0x00400000, 0}},
    {"RoundDown", {0x00800000, 0}},
    {"RoundTowardZero", {0x00c00000, 0}},
    {"FlushToZeroDefaultNan", {0x03000000, 0}},
    {"FlushToZeroHalfPrecision", {0x00080000, 0}},
    {"AlternateHandling", {0x00000007, 0}},
    {"TrapsEnabled", {0x00009f00, 0}},
    {"FlagsSet", {0, 0x0800009f}},
    {"EverythingAtOnce", {0x07c89f07, 0x0800009f}},
};
#elif defined(__arm__) && defined(__ARM_FP)
// FPSCR with the rounding mode (bits 22-23), flush-to-zero (24, and 19 for half precision), default
// NaN (25) and the trap enables (8-12, 15) changed, and exception flags (0-4, 7, 27) left set.
const HostState kHostStates[] = {
    {"RoundUp", {0x00400000}},
    {"RoundDown", {0x00800000}},
    {"RoundTowardZero", {0x00c00000}},
    {"FlushToZeroDefaultNan", {0x03000000}},
    {"FlushToZeroHalfPrecision", {0x00080000}},
    {"TrapsEnabled", {0x00009f00}},
    {"FlagsSet", {0x0800009f}},
    {"EverythingAtOnce", {0x07c89f9f}},
};
#else
const HostState kHostStates[] = {
    {"RoundDown", {FE_DOWNWARD}},
    {"RoundUp", {FE_UPWARD}},
    {"RoundTowardZero", {FE_TOWARDZERO}},
};
#endif

INSTANTIATE_TEST_SUITE_P(HostStates, ModuleFloatingPointState, ::testing::ValuesIn(kHostStates),
                         [](const ::testing::TestParamInfo<HostState>& info) { return std::string(info.param.name); });

}  // namespace
