// Parameters, program name, identity strings and display texts of AmpPlugin, called as the
// dispatcher calls them, with guard-filled buffers so that every written byte is checked.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "plugin/AmpPlugin.h"
#include "support/GuardedText.h"
#include "support/HostCallback.h"

namespace {

using drovask_test::boundedBytes;
using drovask_test::GuardedText;

class AmpPluginText : public ::testing::Test {
protected:
    std::unique_ptr<AmpPlugin> plugin{new AmpPlugin(drovask_test::HostCallback::answer)};
};

const VstInt32 kBadIndices[] = {-1, 6, 7, 1000, INT_MIN, INT_MAX};

TEST_F(AmpPluginText, FreshInstanceHasDefaultParameters)
{
    for (VstInt32 i = 0; i < kNumParams; ++i) {
        EXPECT_EQ(plugin->params[i].load(), 0.5) << "index " << i;
        EXPECT_EQ(plugin->getParameter(i), 0.5f) << "index " << i;
    }
}

TEST_F(AmpPluginText, SetParameterStoresTheFloatWidenedUnchanged)
{
    const float values[] = {1.7f, -0.2f, 0.12f, 1e-30f, 1e30f, 0.0f, std::numeric_limits<float>::infinity()};
    for (float value : values) {
        plugin->setParameter(kParamBass, value);
        EXPECT_EQ(plugin->params[kParamBass].load(), static_cast<double>(value)) << value;
        EXPECT_EQ(plugin->getParameter(kParamBass), value) << value;
    }
    plugin->setParameter(kParamMaster, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(plugin->params[kParamMaster].load()));
    EXPECT_TRUE(std::isnan(plugin->getParameter(kParamMaster)));
    // Only the addressed value changes.
    EXPECT_EQ(plugin->params[kParamDrive].load(), 0.5);
    EXPECT_EQ(plugin->params[kParamMid].load(), 0.5);
    EXPECT_EQ(plugin->params[kParamPowerAmp].load(), 0.5);
}

TEST_F(AmpPluginText, EveryIndexAddressesItsOwnParameter)
{
    for (VstInt32 i = 0; i < kNumParams; ++i)
        plugin->setParameter(i, 0.125f * static_cast<float>(i + 1));
    for (VstInt32 i = 0; i < kNumParams; ++i)
        EXPECT_EQ(plugin->getParameter(i), 0.125f * static_cast<float>(i + 1)) << "index " << i;
}

TEST_F(AmpPluginText, OutOfRangeParameterIndicesChangeAndReturnNothing)
{
    for (VstInt32 i = 0; i < kNumParams; ++i)
        plugin->setParameter(i, 0.25f);
    double before[kNumParams];
    for (VstInt32 i = 0; i < kNumParams; ++i)
        before[i] = plugin->params[i].load();
    for (VstInt32 index : kBadIndices) {
        plugin->setParameter(index, 0.9f);
        EXPECT_EQ(plugin->getParameter(index), 0.0f) << "index " << index;
    }
    for (VstInt32 i = 0; i < kNumParams; ++i) {
        const double after = plugin->params[i].load();
        EXPECT_EQ(std::memcmp(&before[i], &after, sizeof after), 0) << "index " << i;
    }
}

TEST_F(AmpPluginText, ProgramNameDefaultsToVendorCredit)
{
    GuardedText text;
    plugin->getProgramName(text.data());
    EXPECT_EQ(text.prefix(25), boundedBytes("by Quenmoor", 24));
    EXPECT_EQ(text.writtenExtent(), 25u);
}

TEST_F(AmpPluginText, ProgramNameIsCutTo24CharactersAndZeroFilled)
{
    char longName[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";  // 30 characters
    plugin->setProgramName(longName);
    EXPECT_EQ(std::string(plugin->programName), "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(plugin->programName[24], '\0');

    GuardedText text;
    plugin->getProgramName(text.data());
    EXPECT_EQ(text.prefix(25), boundedBytes("ABCDEFGHIJKLMNOPQRSTUVWX", 24));
    EXPECT_EQ(text.writtenExtent(), 25u);

    // A shorter name afterwards leaves no trace of the longer one.
    char shortName[] = "ab";
    plugin->setProgramName(shortName);
    EXPECT_EQ(std::string(plugin->programName, 25), boundedBytes("ab", 24));
    GuardedText again;
    plugin->getProgramName(again.data());
    EXPECT_EQ(again.prefix(25), boundedBytes("ab", 24));
    EXPECT_EQ(again.writtenExtent(), 25u);

    char exact[] = "123456789012345678901234";  // exactly 24 characters
    plugin->setProgramName(exact);
    GuardedText full;
    plugin->getProgramName(full.data());
    EXPECT_EQ(full.prefix(25), boundedBytes(exact, 24));
    EXPECT_EQ(full.writtenExtent(), 25u);
}

struct IdentityCase {
    const char* what;
    bool (AmpPlugin::*query)(char*);
    const char* answer;
    std::size_t maxLen;
};

TEST_F(AmpPluginText, IdentityStringsAreBoundedZeroFilledCopies)
{
    const IdentityCase cases[] = {
        {"effect name", &AmpPlugin::getEffectName, "Drovask_fixed", 32},
        {"vendor", &AmpPlugin::getVendorString, "Quenmoor", 64},
        {"product", &AmpPlugin::getProductString, "Drovask_fixed", 64},
    };
    for (const IdentityCase& c : cases) {
        GuardedText text;
        EXPECT_TRUE((plugin.get()->*c.query)(text.data())) << c.what;
        EXPECT_EQ(text.prefix(c.maxLen + 1), boundedBytes(c.answer, c.maxLen)) << c.what;
        EXPECT_EQ(text.writtenExtent(), c.maxLen + 1) << c.what;
    }
    EXPECT_EQ(plugin->getVendorVersion(), 1000);
}

TEST_F(AmpPluginText, ParameterNamesAreWrittenWholeWithTheirTerminator)
{
    const char* const names[kNumParams] = {"DRIVE", "BASS", "MID", "TREBLE", "POWER AMP", "MASTER"};
    for (VstInt32 i = 0; i < kNumParams; ++i) {
        GuardedText text;
        plugin->getParameterName(i, text.data());
        const std::size_t length = std::strlen(names[i]);
        EXPECT_EQ(text.prefix(length + 1), std::string(names[i], length + 1)) << "index " << i;
        EXPECT_EQ(text.writtenExtent(), length + 1) << "index " << i;
    }
}

TEST_F(AmpPluginText, LabelsAreEmpty)
{
    for (VstInt32 i = 0; i < kNumParams; ++i) {
        GuardedText text;
        plugin->getParameterLabel(i, text.data());
        EXPECT_EQ(text[0], '\0') << "index " << i;
        EXPECT_EQ(text.writtenExtent(), 1u) << "index " << i;
    }
}

TEST_F(AmpPluginText, OutOfRangeIndicesLeaveTextBuffersUntouched)
{
    for (VstInt32 index : kBadIndices) {
        GuardedText name, label, display;
        plugin->getParameterName(index, name.data());
        plugin->getParameterLabel(index, label.data());
        plugin->getParameterDisplay(index, display.data());
        EXPECT_TRUE(name.untouched()) << "index " << index;
        EXPECT_TRUE(label.untouched()) << "index " << index;
        EXPECT_TRUE(display.untouched()) << "index " << index;
    }
}

struct DisplayCase {
    float hostValue;
    const char* text;
};

// The value times ten as a float; fraction digits are cut from its exact binary value until the
// text has eight characters.
const DisplayCase kDisplayCases[] = {
    {0.0f, "0.000000"},
    {0.25f, "2.500000"},
    {0.5f, "5.000000"},
    {1.0f, "10.00000"},
    {1.7f, "17.00000"},
    {0.12f, "1.199999"},   // 1.19999992847..., cut, not rounded
    {0.0001f, "0.000999"}, // 0.00099999993...
    {0.999f, "9.989999"},
    {9.99f, "99.89999"},
    {12.345f, "123.4500"}, // 123.45000457...
    {99.99f, "999.8999"},
    {100000.0f, "1000000."},
    {-0.5f, "-5.00000"},
    {-0.12f, "-1.19999"},
    {-9.99f, "-99.8999"},
    // Values whose integer digits do not fit, decided before any conversion to an integer.
    {1e6f, "Huge!\0\0\0"},
    {1e30f, "Huge!\0\0\0"},
    {-1e30f, "Huge!\0\0\0"},
    {3.4e37f, "Huge!\0\0\0"},
    {std::numeric_limits<float>::infinity(), "Inf\0\0\0\0\0"},
    {-std::numeric_limits<float>::infinity(), "-Inf\0\0\0\0"},
    {std::numeric_limits<float>::quiet_NaN(), "NaN\0\0\0\0\0"},
};

TEST_F(AmpPluginText, DisplayShowsTenTimesTheValueCutToEightCharacters)
{
    for (const DisplayCase& c : kDisplayCases) {
        plugin->setParameter(kParamMid, c.hostValue);
        GuardedText text;
        plugin->getParameterDisplay(kParamMid, text.data());
        EXPECT_EQ(text.prefix(9), std::string(c.text, 9)) << "host value " << c.hostValue;
        EXPECT_EQ(text.writtenExtent(), 9u) << "host value " << c.hostValue;
    }
}

TEST_F(AmpPluginText, FreshInstanceDisplaysFiveForEveryParameter)
{
    for (VstInt32 i = 0; i < kNumParams; ++i) {
        GuardedText text;
        plugin->getParameterDisplay(i, text.data());
        EXPECT_EQ(text.prefix(9), std::string("5.000000", 9)) << "index " << i;
    }
}

TEST_F(AmpPluginText, DisplayOfValuesWithoutAShortFormStaysWithinNineBytes)
{
    const float values[] = {1e6f, -1e6f, 1e20f, 3.4e38f, -3.4e38f, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                            1e-30f, -1e-30f};
    for (float value : values) {
        plugin->setParameter(kParamTreble, value);
        GuardedText text;
        plugin->getParameterDisplay(kParamTreble, text.data());
        const std::size_t extent = text.writtenExtent();
        EXPECT_GE(extent, 1u) << value;
        EXPECT_LE(extent, 9u) << value;
        const void* terminator = std::memchr(text.data(), 0, 9);
        ASSERT_NE(terminator, nullptr) << value;
        EXPECT_GT(std::strlen(text.data()), 0u) << value;
    }
}

}  // namespace
