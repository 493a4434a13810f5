// The built module, driven through its binary interface (dlopen, VSTPluginMain, the AEffect record)
// from a host thread whose floating-point state is not the usual one: other MXCSR rounding modes,
// flush-to-zero and denormals-are-zero, other x87 precisions (on x86; elsewhere the rounding modes
// of <cfenv>). The output, the parameters read back and their display texts keep the bits they
// have in the default state, and every call into the module gives the thread's state back as it
// found it, exception flags included.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/GuardedText.h"
#include "support/HostCallback.h"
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

// What a host gets from one session: the output of both channels, and each parameter's value as
// read back and its display text.
struct Session {
    std::vector<float> out0, out1;
    std::vector<float> parameters;
    std::vector<std::string> displays;
    std::size_t calls = 0;
    std::string stateChange;  // the first call that did not give the thread's state back
};

// Runs a whole session (entry, start-up, settings, 2 s of audio in blocks of 256 frames, read-back,
// effClose) with the thread in state, checking the state after every call into the module. The
// settings are loud and off the defaults, TREBLE is the smallest positive float (a denormal), and
// the signal is the shared noise with a quiet decay of it.
Session runSession(const ThreadState& state)
{
    constexpr float kRate = 48000.0f;
    constexpr std::size_t kBlock = 256;
    std::vector<float> input = drovask_test::noise(2 * 48000, 0.9f);
    for (std::size_t i = input.size() / 2; i < input.size(); ++i)
        input[i] *= 1e-3f;
    float treble;
    const std::uint32_t smallestDenormal = 1;
    std::memcpy(&treble, &smallestDenormal, sizeof treble);
    const float settings[6] = {1.0f, 0.8f, 0.25f, treble, 1.0f, 0.7f};

    Session session;
    const ThreadState own = presentState();
    setState(state);
    auto checked = [&](const char* what, auto call) {
        const ThreadState before = presentState();
        call();
        const ThreadState after = presentState();
        ++session.calls;
        if (session.stateChange.empty() && after != before)
            session.stateChange = std::string(what) + " left " + describe(after) + " where the host had " + describe(before);
    };

    void* module = dlopen(DROVASK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    using Entry = AEffect* (*)(audioMasterCallback);
    const auto entry = module != nullptr ? reinterpret_cast<Entry>(dlsym(module, "VSTPluginMain")) : nullptr;
    AEffect* effect = nullptr;
    if (entry != nullptr)
        checked("VSTPluginMain", [&] { effect = entry(drovask_test::HostCallback::answer); });
    if (effect != nullptr) {
        auto dispatch = [&](const char* what, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
            checked(what, [&] { effect->dispatcher(effect, opcode, index, value, ptr, opt); });
        };
        dispatch("effOpen", effOpen, 0, 0, nullptr, 0.0f);
        dispatch("effSetSampleRate", effSetSampleRate, 0, 0, nullptr, kRate);
        dispatch("effSetBlockSize", effSetBlockSize, 0, kBlock, nullptr, 0.0f);
        dispatch("effMainsChanged", effMainsChanged, 0, 1, nullptr, 0.0f);
        for (VstInt32 index = 0; index < 6; ++index)
            checked("setParameter", [&] { effect->setParameter(effect, index, settings[index]); });

        session.out0.assign(input.size(), 0.0f);
        session.out1.assign(input.size(), 0.0f);
        std::vector<float> spare(kBlock, 0.0f);
        for (std::size_t done = 0; done < input.size(); done += kBlock) {
            float* inputs[2] = {input.data() + done, spare.data()};
            float* outputs[2] = {session.out0.data() + done, session.out1.data() + done};
            checked("processReplacing",
                    [&] { effect->processReplacing(effect, inputs, outputs, static_cast<VstInt32>(kBlock)); });
        }
        for (VstInt32 index = 0; index < 6; ++index) {
            float value = 0.0f;
            checked("getParameter", [&] { value = effect->getParameter(effect, index); });
            session.parameters.push_back(value);
            drovask_test::GuardedText text;
            dispatch("effGetParamDisplay", effGetParamDisplay, index, 0, text.data(), 0.0f);
            session.displays.emplace_back(text.data());
        }
        dispatch("effClose", effClose, 0, 0, nullptr, 0.0f);
    }
    setState(own);
    if (module != nullptr)
        dlclose(module);
    return session;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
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
    ASSERT_EQ(reference->out0.size(), 2u * 48000u) << DROVASK_MODULE_PATH << " did not load or gave no effect";
    EXPECT_TRUE(reference->stateChange.empty()) << reference->stateChange;
    // The reference itself must be loud, and the denormal TREBLE must survive the round trip.
    float peak = 0.0f;
    for (float sample : reference->out0)
        peak = std::max(peak, std::fabs(sample));
    EXPECT_GT(peak, 0.1f);
    EXPECT_GT(reference->parameters[3], 0.0f);

    const Session session = runSession(GetParam().state);
    ASSERT_EQ(session.out0.size(), reference->out0.size());
    EXPECT_TRUE(session.stateChange.empty()) << session.stateChange;
    EXPECT_EQ(session.calls, reference->calls);
    EXPECT_TRUE(sameBits(session.out0, reference->out0))
        << differingSamples(session.out0, reference->out0) << " of " << session.out0.size() << " samples differ";
    EXPECT_TRUE(sameBits(session.out1, reference->out0)) << "the two outputs differ";
    EXPECT_TRUE(sameBits(session.parameters, reference->parameters)) << "a parameter reads back otherwise";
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
