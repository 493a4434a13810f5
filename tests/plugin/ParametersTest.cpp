// SPDX-License-Identifier: GPL-3.0-or-later
// Parameters, program name, identity strings and display texts of the built module, asked for
// through its record and its dispatcher as hosts ask for them, with guard-filled buffers so that
// every byte written is checked.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/GuardedText.h"
#include "support/ModuleInstance.h"
#include "vst/Opcodes.h"

namespace {

using drovask_test::boundedBytes;
using drovask_test::GuardedText;
using drovask_test::ModuleInstance;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const char* const kNames[6] = {"DRIVE", "BASS", "MID", "TREBLE", "POWER AMP", "MASTER"};
const VstInt32 kBadIndices[] = {-1, 6, 7, 1000, INT_MIN, INT_MAX};

class Parameters : public ::testing::Test {
protected:
    void SetUp() override { instance.start(); }

    // The bytes a text request writes: the expected bytes exactly, and nothing after them.
    void expectText(VstInt32 opcode, VstInt32 index, const std::string& bytes, const std::string& what)
    {
        GuardedText text;
        instance.dispatch(opcode, index, 0, text.data());
        EXPECT_EQ(text.prefix(bytes.size()), bytes) << what;
        EXPECT_EQ(text.writtenExtent(), bytes.size()) << what;
    }

    std::string display(VstInt32 index)
    {
        GuardedText text;
        instance.dispatch(effGetParamDisplay, index, 0, text.data());
        return text.prefix(9);
    }

    ModuleInstance instance;
};

std::string withTerminator(const char* text) { return std::string(text) + '\0'; }

TEST_F(Parameters, IdentityAndTextsOfAFreshInstance)
{
    struct Case {
        const char* what;
        VstInt32 opcode;
        VstInt32 index;
        std::string bytes;  // the text, its zero fill and its terminator
        VstIntPtr result;   // the dispatcher's answer, or kAnyResult
    };
    constexpr VstIntPtr kAnyResult = -999;
    std::vector<Case> cases = {
        {"effect name", effGetEffectName, 0, boundedBytes("Drovask_fixed", 32), 1},
        {"vendor", effGetVendorString, 0, boundedBytes("Quenmoor", 64), 1},
        {"product", effGetProductString, 0, boundedBytes("Drovask_fixed", 64), 1},
        {"program name", effGetProgramName, 0, boundedBytes("by Quenmoor", 24), kAnyResult},
    };
    for (VstInt32 i = 0; i < 6; ++i) {
        cases.push_back({kNames[i], effGetParamName, i, withTerminator(kNames[i]), kAnyResult});
        cases.push_back({"label", effGetParamLabel, i, std::string(1, '\0'), kAnyResult});
        cases.push_back({"display", effGetParamDisplay, i, withTerminator("5.000000"), kAnyResult});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << " " << c.index);
        GuardedText text;
        const VstIntPtr result = instance.dispatch(c.opcode, c.index, 0, text.data());
        if (c.result != kAnyResult) {
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(text.prefix(c.bytes.size()), c.bytes);
        EXPECT_EQ(text.writtenExtent(), c.bytes.size());
    }
    EXPECT_EQ(instance.dispatch(effGetVendorVersion), 1000);
    EXPECT_EQ(instance.dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(instance.dispatch(effGetProgram), 0);
    for (VstInt32 i = 0; i < 6; ++i)
        EXPECT_EQ(instance.getParameter(i), 0.5f) << kNames[i];
}

TEST_F(Parameters, EachIndexStoresTheHostsValueUnchanged)
{
    // Each index its own value; then values far outside 0..1 on one of them.
    for (VstInt32 i = 0; i < 6; ++i)
        instance.setParameter(i, 0.125f * static_cast<float>(i + 1));
    for (VstInt32 i = 0; i < 6; ++i)
        EXPECT_EQ(instance.getParameter(i), 0.125f * static_cast<float>(i + 1)) << kNames[i];

    for (float value : {1.7f, -0.2f, 0.12f, 1e-30f, 1e30f, 0.0f, 1.3f, kInf, -kInf}) {
        instance.setParameter(1, value);
        EXPECT_EQ(instance.getParameter(1), value) << value;
    }
    instance.setParameter(5, kNaN);
    EXPECT_TRUE(std::isnan(instance.getParameter(5)));
    for (VstInt32 i : {0, 2, 3, 4})
        EXPECT_EQ(instance.getParameter(i), 0.125f * static_cast<float>(i + 1)) << kNames[i];
}

TEST_F(Parameters, IndicesOutsideTheSixChangeNothingAndWriteNothing)
{
    for (VstInt32 i = 0; i < 6; ++i)
        instance.setParameter(i, 0.25f);
    for (VstInt32 index : kBadIndices) {
        SCOPED_TRACE(index);
        instance.setParameter(index, 0.9f);
        EXPECT_EQ(instance.getParameter(index), 0.0f);
        for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
            GuardedText text;
            instance.dispatch(opcode, index, 0, text.data());
            EXPECT_TRUE(text.untouched()) << "opcode " << opcode;
        }
    }
    for (VstInt32 i = 0; i < 6; ++i)
        EXPECT_EQ(instance.getParameter(i), 0.25f) << kNames[i];
}

// The value times ten as a float; fraction digits are cut from its exact binary value until the
// text has eight characters. Every text is written zero-filled to nine bytes.
TEST_F(Parameters, DisplayShowsTenTimesTheValueCutToEightCharacters)
{
    struct Case {
        float hostValue;
        const char* text;
    };
    const Case cases[] = {
        {0.0f, "0.000000"},     {0.25f, "2.500000"},    {0.5f, "5.000000"},
        {1.0f, "10.00000"},     {1.7f, "17.00000"},
        {0.12f, "1.199999"},    // 1.19999992847..., cut, not rounded
        {0.0001f, "0.000999"},  // 0.00099999993...
        {0.999f, "9.989999"},   {9.99f, "99.89999"},
        {12.345f, "123.4500"},  // 123.45000457...
        {99.99f, "999.8999"},   {100000.0f, "1000000."}, {-0.5f, "-5.00000"},
        {-0.12f, "-1.19999"},   {-9.99f, "-99.8999"},
        // Values whose integer digits do not fit, decided before any conversion to an integer.
        {1e6f, "Huge!\0\0\0"},  {1e30f, "Huge!\0\0\0"}, {-1e30f, "Huge!\0\0\0"}, {3.4e37f, "Huge!\0\0\0"},
        {kInf, "Inf\0\0\0\0\0"}, {-kInf, "-Inf\0\0\0\0"}, {kNaN, "NaN\0\0\0\0\0"},
    };
    for (const Case& c : cases) {
        instance.setParameter(2, c.hostValue);
        expectText(effGetParamDisplay, 2, std::string(c.text, 9), "host value " + std::to_string(c.hostValue));
    }
}

TEST_F(Parameters, DisplayOfValuesWithoutAShortFormStaysWithinNineBytes)
{
    for (float value : {1e6f, -1e6f, 1e20f, 3.4e38f, -3.4e38f, kInf, -kInf, kNaN, 1e-30f, -1e-30f}) {
        SCOPED_TRACE(value);
        instance.setParameter(3, value);
        GuardedText text;
        instance.dispatch(effGetParamDisplay, 3, 0, text.data());
        EXPECT_GE(text.writtenExtent(), 2u) << "no text";
        EXPECT_LE(text.writtenExtent(), 9u);
        EXPECT_NE(text.prefix(9).find('\0'), std::string::npos) << "no terminator";
    }
}

TEST_F(Parameters, ProgramNameIsCutTo24CharactersAndZeroFilled)
{
    // Long, then short (no trace of the long one may stay), then exactly 24 characters.
    for (std::string name : {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ab", "123456789012345678901234"}) {
        instance.dispatch(effSetProgramName, 0, 0, name.data());
        expectText(effGetProgramName, 0, boundedBytes(name, 24), name);
    }
}

}  // namespace
