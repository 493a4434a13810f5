// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small LV2 host on lilv: the world finds the built bundle through LV2_PATH, as any host finds
// an installed one, and an instance is driven only through its descriptor's functions.

#include <lilv/lilv.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace lv2_test {

constexpr const char* kPluginUri = "urn:quenmoor:lv2:drovask_fixed";

// The control symbols in the VST module's parameter order.
constexpr const char* kControlSymbols[6] = {"drive", "bass", "mid", "treble", "power_amp", "master"};

// The one lilv world of the test program, loaded from the built bundle alone.
class Lv2World {
public:
    static Lv2World& instance()
    {
        static Lv2World world;
        return world;
    }

    LilvWorld* world() const { return world_; }
    const LilvPlugin* plugin() const { return plugin_; }

    // The index of the port with this symbol; throws when there is none.
    std::uint32_t portIndex(const char* symbol) const
    {
        LilvNode* node = lilv_new_string(world_, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin_, node);
        lilv_node_free(node);
        if (port == nullptr)
            throw std::runtime_error(std::string("no port with the symbol ") + symbol);
        return lilv_port_get_index(plugin_, port);
    }

private:
    Lv2World()
    {
        setenv("LV2_PATH", DROVASK_LV2_PATH, 1);
        world_ = lilv_world_new();
        lilv_world_load_all(world_);
        LilvNode* uri = lilv_new_uri(world_, kPluginUri);
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        lilv_node_free(uri);
        if (plugin_ == nullptr)
            throw std::runtime_error(std::string("lilv finds no ") + kPluginUri + " in " DROVASK_LV2_PATH);
    }
    ~Lv2World() { lilv_world_free(world_); }

    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
};

// One instance with its control ports and latency port connected to values of its own (the
// controls at their defaults); audio ports are connected by the caller.
class Lv2Instance {
public:
    explicit Lv2Instance(double sampleRate, bool connectControls = true)
        : world_(Lv2World::instance()),
          instance_(lilv_plugin_instantiate(world_.plugin(), sampleRate, nullptr))
    {
        if (instance_ == nullptr)
            throw std::runtime_error("lilv_plugin_instantiate failed");
        in1 = world_.portIndex("in_1");
        in2 = world_.portIndex("in_2");
        out1 = world_.portIndex("out_1");
        out2 = world_.portIndex("out_2");
        latencyPort = world_.portIndex("latency");
        for (int i = 0; i < 6; ++i) {
            controlPorts[i] = world_.portIndex(kControlSymbols[i]);
            controls[i] = 0.5f;
            if (connectControls)
                connect(controlPorts[i], &controls[i]);
        }
        connect(latencyPort, &latency);
        lilv_instance_activate(instance_);
    }
    ~Lv2Instance()
    {
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    void connect(std::uint32_t port, void* data) { lilv_instance_connect_port(instance_, port, data); }
    void connectAudio(const float* input1, const float* input2, float* output1, float* output2)
    {
        connect(in1, const_cast<float*>(input1));
        connect(in2, const_cast<float*>(input2));
        connect(out1, output1);
        connect(out2, output2);
    }
    void run(std::uint32_t frames) { lilv_instance_run(instance_, frames); }
    LilvInstance* lilv() const { return instance_; }
    void activate() { lilv_instance_activate(instance_); }
    void deactivate() { lilv_instance_deactivate(instance_); }

    std::uint32_t in1, in2, out1, out2, latencyPort;
    std::uint32_t controlPorts[6];
    float controls[6];
    float latency = -1.0f;

private:
    Lv2World& world_;
    LilvInstance* instance_;
};

}  // namespace lv2_test
