// SPDX-License-Identifier: GPL-3.0-or-later
// A third-party LV2 host renders through the bundle: lv2apply (Debian's lilv-utils) gives exactly
// the bits that drovask render gives through the VST module, for the same input and settings.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/ScratchFolder.h"
#include "host/SoundFile.h"
#include "host/ToolRun.h"
#include "lv2/Lv2Host.h"
#include "lv2/ProgramPath.h"

namespace {

struct Setting {
    const char* label;
    std::vector<std::pair<std::string, std::string>> values;  // LV2 symbol, value; unset: default
};

// drovask render's option for each control symbol.
std::string optionOf(const std::string& symbol) { return symbol == "power_amp" ? "--power" : "--" + symbol; }

TEST(Lv2ThirdPartyHost, Lv2applyMatchesDrovaskRenderBitForBit)
{
    const std::string lv2apply = lv2_test::findProgram("lv2apply");
    ASSERT_FALSE(lv2apply.empty()) << lv2_test::missingProgram("lv2apply", "lilv-utils");

    const Setting settings[] = {
        {"defaults", {}},
        {"crunch", {{"drive", "0.9"}, {"bass", "0.2"}, {"mid", "0.7"}, {"treble", "0.8"}, {"power_amp", "0.3"},
                    {"master", "0.6"}}},
        {"clean", {{"drive", "0.05"}, {"bass", "1"}, {"mid", "0"}, {"treble", "0.35"}, {"power_amp", "1"},
                   {"master", "1"}}},
    };
    struct Input {
        int rate;
        int channels;
    };
    // A second channel, which both hosts must ignore, carries a different signal.
    const Input inputs[] = {{44100, 2}, {48000, 1}, {96000, 2}};

    ScratchFolder scratch;
    for (const Input& input : inputs) {
        const std::string in = scratch / ("in-" + std::to_string(input.rate) + ".wav");
        Sound tone = testTone(input.rate, input.rate * 4 / 10, input.channels);
        for (float& sample : tone.samples)
            sample *= 1.5f;  // into the clip at high drive
        ASSERT_TRUE(writeSound(in, tone));

        for (const Setting& setting : settings) {
            SCOPED_TRACE(std::to_string(input.rate) + " Hz, " + setting.label);
            const std::string viaLv2 = scratch / "lv2.wav", viaVst = scratch / "vst.wav";
            ToolCall apply{{"-i", in, "-o", viaLv2}, lv2apply};
            // lv2apply neither shifts nor lengthens the output: the VST render the same way, with no
            // time added for the plug-in's delay.
            ToolCall render{{"render", in, viaVst, "--latency", "0"}};
            for (const auto& [symbol, value] : setting.values) {
                apply.args.insert(apply.args.end(), {"-c", symbol, value});
                render.args.insert(render.args.end(), {optionOf(symbol), value});
            }
            apply.args.push_back(lv2_test::kPluginUri);
            apply.environment = {{"LV2_PATH", DROVASK_LV2_PATH}};

            const ToolResult applied = runTool(apply);
            ASSERT_EQ(applied.exitCode, 0) << describe(applied);
            const ToolResult rendered = runTool(render);
            ASSERT_EQ(rendered.exitCode, 0) << describe(rendered);

            const Sound lv2 = readSound(viaLv2), vst = readSound(viaVst);
            ASSERT_EQ(lv2.channels, 2);
            ASSERT_EQ(vst.channels, 2);
            ASSERT_EQ(lv2.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
            ASSERT_EQ(vst.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
            ASSERT_EQ(lv2.frames(), tone.frames());
            ASSERT_EQ(vst.frames(), tone.frames());
            EXPECT_GT(vst.peak(), 0.01f) << "the render is silent and would prove nothing";
            EXPECT_EQ(std::memcmp(lv2.samples.data(), vst.samples.data(), lv2.samples.size() * sizeof(float)), 0)
                << "largest difference " << maxDifference(lv2.samples, vst.samples);
        }
    }
}

}  // namespace
