// SPDX-License-Identifier: GPL-3.0-or-later
// The preset bundles drovask writes (drovask preset --lv2 NAME): lilv's lv2info lists one under
// the plug-in, lilv restores it into an instance that then renders the bits of drovask render
// --preset with the bundle; drovask reads its own bundles and the bundle's factory presets back,
// and refuses what is not a preset of the plug-in.

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/ScratchFolder.h"
#include "host/SoundFile.h"
#include "host/ToolRun.h"
#include "lv2/Lv2Host.h"
#include "lv2/PresetRestore.h"
#include "lv2/ProgramPath.h"
#include "product/FactoryPresets.h"

namespace {

using lv2_test::Lv2Instance;
using lv2_test::Lv2World;
using lv2_test::Restore;
using lv2_test::UridMap;
using lv2_test::setPortValue;


// Values whose floats need all their digits, and none at the defaults.
const std::vector<std::string> kSettings = {"--drive", "0.83", "--bass", "0.21", "--mid", "0.66", "--treble",
                                            "0.123456", "--power", "0.9", "--master", "0.37"};

// The NAME=VALUE lines of `drovask preset --preset path` (or the words given), "" on failure.
std::string presetLines(const std::vector<std::string>& words)
{
    // The given words follow the subcommand, so the same helper prints plain settings, a preset
    // file, a factory preset, or a preset with settings that change it.
    ToolCall call{{"preset"}};
    call.args.insert(call.args.end(), words.begin(), words.end());
    ToolResult result = runTool(call);
    // A failed call gives the same text as a call that prints no values, so a reference made this
    // way means something only once it is known not to be empty.
    if (result.exitCode != 0)
        return "";
    std::istringstream lines(result.out);
    std::string kept;
    // Each kept line gets its own newline back, so the result ends in one whether or not the
    // tool's last line did; the expected texts below rely on that.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            kept += line + "\n";
    return kept;
}

// The tool writes one bundle from kSettings, and the same input then goes two ways: through an LV2
// instance restored by lilv, and through the tool's own render with that bundle. The two results
// must agree bit for bit.
TEST(Lv2PresetBundle, ABundleTheToolWritesIsListedAndRestoredThroughLilvAsRenderPresetRendersIt)
{
    ScratchFolder scratch;
    // The tool adds the ending to the name it is given: "Tone One" becomes the folder "Tone
    // One.preset.lv2", and inside it the space turns into an underscore, as in Tone_One.ttl.
    std::vector<std::string> write = {"preset", "--lv2", scratch / "Tone One"};
    write.insert(write.end(), kSettings.begin(), kSettings.end());
    ToolResult written = runTool(ToolCall{write});
    ASSERT_EQ(written.exitCode, 0) << describe(written);
    const std::string bundle = scratch / "Tone One.preset.lv2";

    // lv2info finds it beside the plug-in's own bundle, under its label.
    const std::string lv2info = lv2_test::findProgram("lv2info");
    ASSERT_FALSE(lv2info.empty()) << lv2_test::missingProgram("lv2info", "lilv-utils");
    ToolCall info{{lv2_test::kPluginUri}, lv2info};
    // LV2_PATH lists folders that contain bundles, separated by colons. The scratch folder brings
    // the preset and the second folder the plug-in it applies to; lv2info needs both to list one
    // under the other.
    info.environment = {{"LV2_PATH", scratch.path() + ":" + DROVASK_LV2_PATH}};
    ToolResult listed = runTool(info);
    ASSERT_EQ(listed.exitCode, 0) << describe(listed);
    // The indentation before the label and the newline after it are part of the search, so a path
    // or a longer label that merely contains the words does not match.
    EXPECT_NE(listed.out.find("\t         Tone One\n"), std::string::npos) << listed.out;

    // lilv reads the state from the bundle's file and restores it into an instance.
    UridMap urids;
    // This process's lilv world was loaded from the built bundle's path alone and does not know
    // the scratch bundle, so the state is read straight from its file. With no subject given, lilv
    // takes the file's own URI, the <> of the Turtle text.
    LilvState* state =
        lilv_state_new_from_file(Lv2World::instance().world(), urids.feature(), nullptr, (bundle + "/Tone_One.ttl").c_str());
    ASSERT_NE(state, nullptr);
    EXPECT_STREQ(lilv_state_get_label(state), "Tone One");
    constexpr int kRate = 48000;
    Lv2Instance lv2(kRate);
    // The float URID has to come from the same map lilv read the state with, because setPortValue
    // compares the two numbers to recognise a float.
    Restore restore{&lv2, urids.id(LV2_ATOM__Float), 0, {}};
    // The callback writes into the instance's controls array, to which the ports are already
    // connected, so the next run sees the values without connecting anything again.
    lilv_state_restore(state, lv2.lilv(), setPortValue, &restore, 0, nullptr);
    lilv_state_free(state);
    EXPECT_EQ(restore.valuesSet, 6);

    Sound tone = testTone(kRate, kRate / 2);
    // The gain is applied before the file is written and before the instance runs, so both ways
    // get the same samples.
    for (float& sample : tone.samples)
        sample *= 1.5f;
    ASSERT_TRUE(writeSound(scratch / "in.wav", tone));
    std::vector<float> left(tone.samples.size()), right(tone.samples.size());
    // The second input is silent, yet both outputs are compared with the one rendered channel
    // below.
    const std::vector<float> second(tone.samples.size(), 0.0f);
    lv2.connectAudio(tone.samples.data(), second.data(), left.data(), right.data());
    lv2.run(static_cast<std::uint32_t>(tone.samples.size()));

    // drovask render with the bundle as its preset, through the VST module, unshifted.
    for (const std::string& preset : {bundle, bundle + "/Tone_One.ttl"}) {
        SCOPED_TRACE(preset);
        ToolResult rendered = runTool(ToolCall{{"render", scratch / "in.wav", scratch / "out.wav", "--latency", "0",
                                                "--preset", preset}});
        ASSERT_EQ(rendered.exitCode, 0) << describe(rendered);
        const std::vector<float> vst = readSound(scratch / "out.wav").channel(0);
        // The sizes must agree before memcmp, which reads as many floats from vst as left holds.
        ASSERT_EQ(vst.size(), left.size());
        EXPECT_EQ(std::memcmp(vst.data(), left.data(), left.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(vst.data(), right.data(), right.size() * sizeof(float)), 0);
    }
    ToolResult plain = runTool(ToolCall{{"render", scratch / "in.wav", scratch / "default.wav", "--latency", "0"}});
    ASSERT_EQ(plain.exitCode, 0) << describe(plain);
    // Without this check the comparisons above would also hold if both ways ignored the preset and
    // rendered at the defaults.
    EXPECT_NE(readSound(scratch / "default.wav").channel(0), left) << "the preset changed nothing";
}

TEST(Lv2PresetBundle, PresetReadsBundlesAndFactoryPresetsBack)
{
    ScratchFolder scratch;
    std::vector<std::string> write = {"preset", "--lv2", scratch / "Mine"};
    write.insert(write.end(), kSettings.begin(), kSettings.end());
    ASSERT_EQ(runTool(ToolCall{write}).exitCode, 0);
    const std::string expected = presetLines(kSettings);
    // The reference is pinned to literal text and the test stops if it differs, so an empty result
    // from a failed call can never serve as the expected value. It also shows that 0.123456 keeps
    // all its digits.
    ASSERT_EQ(expected, "DRIVE=0.83\nBASS=0.21\nMID=0.66\nTREBLE=0.123456\nPOWER AMP=0.9\nMASTER=0.37\n");
    for (const std::string& path :
         {scratch / "Mine.preset.lv2", scratch / "Mine.preset.lv2/", scratch / "Mine.preset.lv2/Mine.ttl",
          scratch / "Mine.preset.lv2/manifest.ttl"})
        EXPECT_EQ(presetLines({"--preset", path}), expected) << path;
    // Settings beside it change it, as with any preset.
    EXPECT_EQ(presetLines({"--preset", scratch / "Mine.preset.lv2", "--mid", "0.1"}),
              "DRIVE=0.83\nBASS=0.21\nMID=0.1\nTREBLE=0.123456\nPOWER AMP=0.9\nMASTER=0.37\n");

    // Every factory preset, chosen from the bundle's presets.ttl by its label in any case, and by --factory.
    for (const FactoryPreset& preset : kFactoryPresets) {
        SCOPED_TRACE(preset.name);
        std::vector<std::string> words;
        for (int i = 0; i < kNumParams; ++i) {
            std::ostringstream value;
            // A stream prints six significant digits by default, so 0.75 becomes "0.75", while a
            // table value that needs more digits would be passed on rounded.
            value << preset.values[i];
            words.insert(words.end(), {"--param", std::string(kParameters[i].name) + "=" + value.str()});
        }
        // The table's values, given one by one as parameters, are the reference for the three
        // readings below: from presets.ttl, by --factory, and from a newly written bundle.
        const std::string values = presetLines(words);
        std::string lower = preset.name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The part after # picks one preset of the file by its label, here in lower case.
        EXPECT_EQ(presetLines({"--preset", std::string(DROVASK_LV2_BUNDLE) + "/presets.ttl#" + lower}), values);
        EXPECT_EQ(presetLines({"--factory", lower}), values);
        EXPECT_EQ(runTool(ToolCall{{"preset", "--factory", preset.name, "--lv2", scratch / preset.name}}).exitCode, 0);
        EXPECT_EQ(presetLines({"--preset", scratch / (std::string(preset.name) + ".preset.lv2")}), values);
    }
}

TEST(Lv2PresetBundle, WhatIsNoPresetOfThePluginIsRefused)
{
    ScratchFolder scratch;
    auto file = [&](const std::string& name, const std::string& text) {
        // The stream is a temporary and closes at the end of this statement, so the text is on
        // disk before the path is returned.
        std::ofstream(scratch / name) << text;
        return scratch / name;
    };
    const std::string prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n";
    // The value goes in as raw Turtle: 0.5 is a number, while the same digits passed with quotes
    // become a string literal, which the text.ttl case needs.
    auto preset = [&](const std::string& plugin, const std::string& symbol, const std::string& value) {
        return prefixes + "<> a pset:Preset ; lv2:appliesTo <" + plugin + "> ;\n  lv2:port [ lv2:symbol \"" + symbol +
               "\" ; pset:value " + value + " ] .\n";
    };
    const std::string ours = lv2_test::kPluginUri;
    const std::string bundle = DROVASK_LV2_BUNDLE;
    ASSERT_EQ(::mkdir((scratch / "Empty.preset.lv2").c_str(), 0755), 0);
    // This bundle is written now so that the second write to the same name, at the end of the
    // test, finds it there.
    ASSERT_EQ(runTool(ToolCall{{"preset", "--lv2", scratch / "Taken"}}).exitCode, 0);

    // Each case pairs the words for the tool with a part of the message it must print. The files
    // are written while this list is built, before the first call. The binary text gives its
    // length of 3 because it starts with a zero byte, at which a plain C string would end.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--preset", bundle + "/presets.ttl"}, "holds 5 presets (Default, Clean, Crunch, Lead, Heavy)"},
        {{"--preset", bundle + "/presets.ttl#Nope"}, "no preset labelled 'Nope'"},
        {{"--preset", bundle + "/Drovask_fixed.ttl"}, "holds no LV2 preset of Drovask_fixed"},
        {{"--preset", scratch / "Empty.preset.lv2"}, "manifest.ttl"},
        {{"--preset", file("other.ttl", preset("urn:example:other", "drive", "0.5"))}, "applies to <urn:example:other>"},
        {{"--preset", file("symbol.ttl", preset(ours, "gain", "0.5"))}, "'gain', which is no control of Drovask_fixed"},
        {{"--preset", file("text.ttl", preset(ours, "drive", "\"0.5\""))}, "the value of 'drive' is not a number"},
        {{"--preset", file("range.ttl", preset(ours, "drive", "1.5"))}, "outside the host range"},
        {{"--preset", file("syntax.ttl", prefixes + "<> a pset:Preset ; lv2:port [ lv2:symbol \"drive\" .\n")},
         "syntax.ttl line 3"},
        {{"--preset", file("prefix.ttl", "<> a pset:Preset .\n")}, "the prefix 'pset:' is not declared"},
        {{"--preset", file("binary.ttl", std::string("\0\1\2", 3))}, "not an LV2 preset"},
        {{"--factory", "Nope"}, "no factory preset 'Nope'; they are Default, Clean, Crunch, Lead, Heavy"},
    };
    for (const auto& [words, message] : cases) {
        ToolCall call{{"preset"}};
        call.args.insert(call.args.end(), words.begin(), words.end());
        ToolResult result = runTool(call);
        // A preset that cannot be read or chosen exits with 2; the refused writes further down
        // exit with 1.
        EXPECT_EQ(result.exitCode, 2) << words[1] << "\n" << describe(result);
        EXPECT_NE(result.err.find(message), std::string::npos) << words[1] << "\n" << result.err;
    }
    // --lv2 writes over nothing, and only for the plug-in whose URI it names.
    ToolResult taken = runTool(ToolCall{{"preset", "--lv2", scratch / "Taken"}});
    EXPECT_EQ(taken.exitCode, 1) << describe(taken);
    EXPECT_NE(taken.err.find("exists"), std::string::npos) << taken.err;
    // The module named here is a different plug-in, so its settings must not be written as a
    // preset for this one's URI.
    ToolResult other = runTool(ToolCall{{"preset", "--lv2", scratch / "Other", "--module", DROVASK_DELAY_MODULE}});
    EXPECT_EQ(other.exitCode, 1) << describe(other);
    EXPECT_NE(other.err.find("is another plug-in"), std::string::npos) << other.err;
}

}  // namespace
