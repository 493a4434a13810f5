// SPDX-License-Identifier: GPL-3.0-or-later
// The factory presets as a host applies them: lilv finds each one for the plug-in, restores its
// port values into an instance, and the instance then renders the bits the VST module renders
// with the preset's six values set directly.

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lv2/Lv2Host.h"
#include "lv2/PresetRestore.h"
#include "product/FactoryPresets.h"
#include "support/ModuleInstance.h"
#include "support/TestSignals.h"

namespace {

using lv2_test::Lv2Instance;
using lv2_test::Lv2World;
using lv2_test::Restore;
using lv2_test::UridMap;
using lv2_test::setPortValue;


// The presets lilv relates to the plug-in, by label.
std::map<std::string, std::string> presetsByLabel()
{
    LilvWorld* world = Lv2World::instance().world();
    LilvNode* presetClass = lilv_new_uri(world, "http://lv2plug.in/ns/ext/presets#Preset");
    LilvNode* label = lilv_new_uri(world, "http://www.w3.org/2000/01/rdf-schema#label");
    // This gives the resources of the preset class that say they apply to the plug-in. The
    // collection belongs to the caller and is freed below.
    LilvNodes* presets = lilv_plugin_get_related(Lv2World::instance().plugin(), presetClass);
    std::map<std::string, std::string> found;
    LILV_FOREACH (nodes, i, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        // A bundle's manifest usually only points to the file that describes a preset. Loading the
        // resource brings that file's data, the label included, into the world, and the states
        // read from the world later depend on it too.
        lilv_world_load_resource(world, preset);
        LilvNode* name = lilv_world_get(world, preset, label, nullptr);
        // Two presets with one label would share an entry, so the map would come out smaller than
        // the number of presets and the size check would fail. The strings are copies and outlive
        // the nodes.
        found[name != nullptr ? lilv_node_as_string(name) : "(no label)"] = lilv_node_as_uri(preset);
        lilv_node_free(name);
    }
    lilv_nodes_free(presets);
    lilv_node_free(label);
    lilv_node_free(presetClass);
    return found;
}


TEST(Lv2Presets, EveryFactoryPresetIsFoundUnderItsName)
{
    const auto found = presetsByLabel();
    // The right size together with every name being present means the labels are exactly the
    // factory names, with no extra one.
    ASSERT_EQ(found.size(), static_cast<std::size_t>(kNumFactoryPresets));
    for (const FactoryPreset& preset : kFactoryPresets)
        EXPECT_EQ(found.count(preset.name), 1u) << preset.name;
}

TEST(Lv2Presets, APresetRestoredThroughLilvRendersAsTheVstModuleWithItsValues)
{
    const auto found = presetsByLabel();
    UridMap urids;
    const LV2_Feature mapFeature{LV2_URID__map, urids.feature()};
    // LV2 feature arrays end with a null pointer, which is how their reader finds the end.
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    // The length has to stay a multiple of kBlock, since each pass of the loop below handles a
    // full block: 6000 samples make six blocks of 1000.
    const std::vector<float> input = drovask_test::noise(6000, 0.9f, 7u);
    // The second input holds a constant that the VST module is never given, so the outputs can
    // match only if in_2 has no effect on them.
    const std::vector<float> second(input.size(), 0.25f);
    constexpr std::size_t kBlock = 1000;

    for (double rate : {44100.0, 96000.0}) {
        std::vector<std::vector<float>> renders;
        for (const FactoryPreset& preset : kFactoryPresets) {
            SCOPED_TRACE(std::string(preset.name) + " at " + std::to_string(rate) + " Hz");
            ASSERT_EQ(found.count(preset.name), 1u);
            LilvWorld* world = Lv2World::instance().world();
            LilvNode* uri = lilv_new_uri(world, found.at(preset.name).c_str());
            LilvState* state = lilv_state_new_from_world(world, urids.feature(), uri);
            lilv_node_free(uri);
            ASSERT_NE(state, nullptr);

            // The instance starts at the defaults; the preset sets all six controls.
            Lv2Instance lv2(rate);
            Restore restore{&lv2, urids.id(LV2_ATOM__Float), 0, {}};
            lilv_state_restore(state, lv2.lilv(), setPortValue, &restore, 0, features);
            lilv_state_free(state);
            EXPECT_EQ(restore.valuesSet, 6);
            // The count alone would miss a seventh value for an unknown port, which setPortValue
            // notes here without counting it.
            EXPECT_EQ(restore.problem, "");

            drovask_test::ModuleInstance vst;
            vst.start(static_cast<float>(rate));
            drovask_test::ParameterValues values{};
            // The index works for both sides because kControlSymbols follows the VST module's
            // parameter order.
            for (int i = 0; i < 6; ++i)
                values[i] = static_cast<float>(preset.values[i]);
            vst.setParameters(values);

            std::vector<float> left(input.size()), right(input.size()), expected(input.size());
            for (std::size_t at = 0; at < input.size(); at += kBlock) {
                // The audio ports hold plain addresses, so they are connected again for each block
                // as the offset moves on.
                lv2.connectAudio(input.data() + at, second.data() + at, left.data() + at, right.data() + at);
                lv2.run(kBlock);
                const float* out = vst.processBlock(input.data() + at, kBlock);
                std::copy(out, out + kBlock, expected.begin() + static_cast<long>(at));
            }
            EXPECT_EQ(std::memcmp(left.data(), expected.data(), left.size() * sizeof(float)), 0) << "out_1";
            EXPECT_EQ(std::memcmp(right.data(), expected.data(), right.size() * sizeof(float)), 0) << "out_2";
            // One render is added per preset in table order, and a failed ASSERT leaves the test,
            // so an index into renders also fits kFactoryPresets. The list starts empty at each
            // rate.
            renders.push_back(left);
        }
        // Each preset sounds different from every other.
        for (std::size_t a = 0; a < renders.size(); ++a)
            for (std::size_t b = a + 1; b < renders.size(); ++b)
                EXPECT_NE(renders[a], renders[b]) << kFactoryPresets[a].name << " and " << kFactoryPresets[b].name;
    }
}

}  // namespace
