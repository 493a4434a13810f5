// SPDX-License-Identifier: GPL-3.0-or-later
// Times LV2 run() of our bundle, built with each kernel set, side by side with a peer plug-in
// (Debian's guitarix-lv2 gx_amp) at 44100 Hz, on the plucked-string guitar part, for host blocks
// of 32, 64, 256 and 1024 frames:
//   drovask_lv2_peers [-r ROUNDS] [-s SECONDS] PEER_URI SET=BUNDLE...
// SET names the kernel set the bundle at BUNDLE (a Drovask_fixed.lv2 folder) was built with
// (DROVASK_KERNELS), or "auto" for a bundle with every set, which runs the one the engine picks on
// this CPU. Every round times SECONDS of audio through each plug-in in turn, the order rotating
// from round to round and block to block, so that drifts of the machine's speed touch every side
// alike. Per block and set it prints the fastest round's ns per frame of both, and the median and
// the smallest of the per-round ratios ours / peer, and the median of the per-round ratios to the
// first of ours (to compare builds). Pin it to one core (taskset), see README.md.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/CpuDescription.h"
#include "bench/GuitarSignal.h"

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlocks[] = {32, 64, 256, 1024};
constexpr int kMaxBlock = 1024;
constexpr std::uint32_t kAtomCapacity = 8192;
// Our settings as the other benchmarks render them; the peer runs at its defaults.
struct Setting {
    const char* symbol;
    float value;
};
constexpr Setting kOurSettings[] = {{"drive", 0.7f}, {"power_amp", 0.6f}};

// The URID map every plug-in shares: URIs numbered from 1 in the order first asked for.
struct UridMap {
    std::vector<std::string> uris;
    LV2_URID_Map feature{this, map};

    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<UridMap*>(handle)->uris;
        for (std::size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }
};

// One plug-in instance with its ports connected, its worker run between two run() calls as a host's
// worker thread would, its time left out. Each instance runs one block size only: gx_amp rebuilds its convolver (in its
// worker) whenever the block size changes.
class Plugin {
public:
    Plugin(const std::string& label, const std::string& bundle, const std::string& uri, UridMap& urids)
        : label_(label), world_(lilv_world_new()), urids_(urids)
    {
        // A world of its own: our bundles all carry the same URI.
        LilvNode* bundleUri = lilv_new_file_uri(world_, nullptr, (bundle + "/").c_str());
        lilv_world_load_specifications(world_);
        lilv_world_load_plugin_classes(world_);
        lilv_world_load_bundle(world_, bundleUri);
        lilv_node_free(bundleUri);
        LilvNode* pluginUri = lilv_new_uri(world_, uri.c_str());
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), pluginUri);
        lilv_node_free(pluginUri);
        if (plugin == nullptr)
            fail("no plug-in " + uri + " in " + bundle);

        minBlock_ = 1;
        maxBlock_ = kMaxBlock;
        const LV2_URID intType = urids.feature.map(&urids, LV2_ATOM__Int);
        options_[0] = {LV2_OPTIONS_INSTANCE, 0, urids.feature.map(&urids, LV2_BUF_SIZE__minBlockLength),
                       sizeof(std::int32_t), intType, &minBlock_};
        options_[1] = {LV2_OPTIONS_INSTANCE, 0, urids.feature.map(&urids, LV2_BUF_SIZE__maxBlockLength),
                       sizeof(std::int32_t), intType, &maxBlock_};
        options_[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        schedule_ = {this, scheduleWork};
        features_[0] = {LV2_URID__map, &urids.feature};
        features_[1] = {LV2_WORKER__schedule, &schedule_};
        features_[2] = {LV2_OPTIONS__options, options_};
        features_[3] = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        const LV2_Feature* features[] = {&features_[0], &features_[1], &features_[2], &features_[3], nullptr};
        instance_ = lilv_plugin_instantiate(plugin, kRate, features);
        if (instance_ == nullptr)
            fail("cannot instantiate " + uri + " from " + bundle);
        worker_ = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
        connectPorts(plugin);
        lilv_instance_activate(instance_);
    }

    ~Plugin()
    {
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
        lilv_world_free(world_);
    }

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const std::string& label() const { return label_; }
    // The work the plug-in has scheduled so far.
    int scheduled() const { return scheduled_; }

    // Runs frames frames of in from position on, in blocks; returns ns per frame.
    double time(const std::vector<float>& in, std::size_t position, int block, std::size_t frames)
    {
        typedef std::chrono::steady_clock Clock;
        Clock::duration excluded{};
        const Clock::time_point start = Clock::now();
        for (std::size_t done = 0; done < frames; done += static_cast<std::size_t>(block)) {
            const float* samples = in.data() + (position + done) % (in.size() - kMaxBlock);
            for (std::uint32_t port : audioIn_)
                lilv_instance_connect_port(instance_, port, const_cast<float*>(samples));
            for (std::vector<char>& atom : atomOut_)
                resetOutputSequence(atom);
            lilv_instance_run(instance_, static_cast<std::uint32_t>(block));
            if (worker_ != nullptr) {
                // A host's worker thread does this work, not run(): its time is left out.
                const Clock::time_point workStart = Clock::now();
                const bool worked = !work_.empty();
                runWorker();
                if (worked)
                    excluded += Clock::now() - workStart;
            }
        }
        const Clock::time_point end = Clock::now();
        return std::chrono::duration<double, std::nano>(end - start - excluded).count() / static_cast<double>(frames);
    }

    // The RMS of the first output over the last block: shows that the plug-in processed.
    double lastRms(int block) const
    {
        double sum = 0.0;
        for (int i = 0; i < block; ++i)
            sum += static_cast<double>(out_[0][i]) * out_[0][i];
        return std::sqrt(sum / block);
    }

private:
    [[noreturn]] static void fail(const std::string& why)
    {
        std::fprintf(stderr, "drovask_lv2_peers: %s\n", why.c_str());
        std::exit(1);
    }

    void connectPorts(const LilvPlugin* plugin)
    {
        LilvNode* audio = lilv_new_uri(world_, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri(world_, LV2_CORE__ControlPort);
        LilvNode* atom = lilv_new_uri(world_, LV2_ATOM__AtomPort);
        LilvNode* input = lilv_new_uri(world_, LV2_CORE__InputPort);
        const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
        std::vector<float> defaults(ports);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        controls_.assign(ports, 0.0f);
        const LV2_URID sequence = urids_.feature.map(&urids_, LV2_ATOM__Sequence);
        for (std::uint32_t p = 0; p < ports; ++p) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
            const bool isInput = lilv_port_is_a(plugin, port, input);
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            if (lilv_port_is_a(plugin, port, audio)) {
                if (isInput) {
                    audioIn_.push_back(p);
                } else {
                    out_.emplace_back(kMaxBlock, 0.0f);
                    lilv_instance_connect_port(instance_, p, out_.back().data());
                }
            } else if (lilv_port_is_a(plugin, port, control)) {
                controls_[p] = std::isnan(defaults[p]) ? 0.0f : defaults[p];
                for (const Setting& s : kOurSettings)
                    if (label_ != "peer" && symbol == s.symbol)
                        controls_[p] = s.value;
                lilv_instance_connect_port(instance_, p, &controls_[p]);
            } else if (lilv_port_is_a(plugin, port, atom)) {
                std::vector<char>& buffer = isInput ? atomIn_.emplace_back(kAtomCapacity) : atomOut_.emplace_back(kAtomCapacity);
                auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
                seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
                seq->atom.type = sequence;
                seq->body.unit = 0;
                seq->body.pad = 0;
                lilv_instance_connect_port(instance_, p, buffer.data());
            } else {
                fail("port " + symbol + " of " + label_ + " is of a kind this bench does not connect");
            }
        }
        if (out_.empty() || audioIn_.empty())
            fail(label_ + " has no audio input or output");
        lilv_node_free(audio);
        lilv_node_free(control);
        lilv_node_free(atom);
        lilv_node_free(input);
    }

    static void resetOutputSequence(std::vector<char>& buffer)
    {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
        seq->atom.size = kAtomCapacity - sizeof(LV2_Atom);
        seq->atom.type = 0;
    }

    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, std::uint32_t size, const void* data)
    {
        auto* self = static_cast<Plugin*>(handle);
        const char* bytes = static_cast<const char*>(data);
        self->work_.emplace_back(bytes, bytes + size);
        ++self->scheduled_;
        return LV2_WORKER_SUCCESS;
    }

    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data)
    {
        auto* self = static_cast<Plugin*>(handle);
        const char* bytes = static_cast<const char*>(data);
        self->responses_.emplace_back(bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    void runWorker()
    {
        LV2_Handle handle = lilv_instance_get_handle(instance_);
        for (const std::vector<char>& work : work_)
            worker_->work(handle, respond, this, static_cast<std::uint32_t>(work.size()), work.data());
        work_.clear();
        if (worker_->work_response != nullptr)
            for (const std::vector<char>& response : responses_)
                worker_->work_response(handle, static_cast<std::uint32_t>(response.size()), response.data());
        responses_.clear();
        if (worker_->end_run != nullptr)
            worker_->end_run(handle);
    }

    std::string label_;
    LilvWorld* world_;
    UridMap& urids_;
    LilvInstance* instance_ = nullptr;
    const LV2_Worker_Interface* worker_ = nullptr;
    std::int32_t minBlock_, maxBlock_;
    LV2_Options_Option options_[3];
    LV2_Worker_Schedule schedule_;
    LV2_Feature features_[4];
    std::vector<std::uint32_t> audioIn_;
    std::vector<std::vector<float>> out_;
    std::vector<float> controls_;
    std::vector<std::vector<char>> atomIn_, atomOut_;
    std::vector<std::vector<char>> work_, responses_;
    int scheduled_ = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// What a bundle built with every set runs here: the engine's preference, asked as it asks.
std::string autoSet()
{
    return cpu_features::hasAvx512() ? "avx512" : cpu_features::hasAvx2() ? "avx2" : "baseline";
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 21;
    double seconds = 1.0;
    int arg = 1;
    for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
        if (std::strcmp(argv[arg], "-r") == 0)
            rounds = std::atoi(argv[arg + 1]);
        else if (std::strcmp(argv[arg], "-s") == 0)
            seconds = std::atof(argv[arg + 1]);
        else
            break;
    }
    if (argc - arg < 2 || rounds < 1 || !(seconds > 0)) {
        std::fprintf(stderr, "usage: %s [-r ROUNDS] [-s SECONDS] PEER_URI SET=BUNDLE...\n", argv[0]);
        return 2;
    }
    const std::string peerUri = argv[arg++];

    // The plug-ins: the peer first, then ours; instances[b][p] runs block kBlocks[b] only.
    std::vector<std::string> labels{"peer"}, bundles, uris{peerUri};
    {
        // The peer's bundle is where the system's LV2 path has it.
        LilvWorld* world = lilv_world_new();
        lilv_world_load_all(world);
        LilvNode* uri = lilv_new_uri(world, peerUri.c_str());
        const LilvPlugin* peer = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        if (peer == nullptr) {
            std::fprintf(stderr, "no LV2 plug-in %s on this system (apt-get install guitarix-lv2)\n", peerUri.c_str());
            return 1;
        }
        char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(peer)), nullptr);
        bundles.emplace_back(bundle);
        lilv_free(bundle);
        lilv_node_free(uri);
        lilv_world_free(world);
    }
    for (; arg < argc; ++arg) {
        const std::string setAndBundle = argv[arg];
        const std::size_t equals = setAndBundle.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "expected SET=BUNDLE, not %s\n", setAndBundle.c_str());
            return 2;
        }
        const std::string set = setAndBundle.substr(0, equals);
        labels.push_back(set == "auto" ? "auto: " + autoSet() : set);
        bundles.push_back(setAndBundle.substr(equals + 1));
        uris.emplace_back("urn:quenmoor:lv2:drovask_fixed");
    }
    UridMap urids;
    const std::size_t count = labels.size();
    constexpr std::size_t kSizes = std::size(kBlocks);
    std::vector<std::vector<std::unique_ptr<Plugin>>> instances(kSizes);
    for (std::size_t b = 0; b < kSizes; ++b)
        for (std::size_t p = 0; p < count; ++p)
            instances[b].push_back(std::make_unique<Plugin>(labels[p], bundles[p], uris[p], urids));

    const std::vector<float> guitar = pluckedGuitar(kRate, 4.0);
    const std::size_t frames = static_cast<std::size_t>(seconds * kRate) / kMaxBlock * kMaxBlock;
    // ns[block][plugin][round]
    std::vector<std::vector<std::vector<double>>> ns(kSizes, std::vector<std::vector<double>>(count));
    std::vector<std::vector<int>> scheduledBefore(kSizes, std::vector<int>(count));
    for (int round = -1; round < rounds; ++round) {  // round −1 warms up and is not kept
        for (std::size_t b = 0; b < kSizes; ++b) {
            const std::size_t position = static_cast<std::size_t>(round + 1) * 12345u;
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t p = (k + static_cast<std::size_t>(round + 1) + b) % count;
                Plugin& plugin = *instances[b][p];
                if (round == 0)
                    scheduledBefore[b][p] = plugin.scheduled();
                const double t = plugin.time(guitar, position, kBlocks[b], frames);
                if (round >= 0)
                    ns[b][p].push_back(t);
            }
        }
    }

    std::printf("CPU: %s\n", cpuDescription().c_str());
    std::printf("44100 Hz, %d rounds of %zu frames per block size; peer %s\n", rounds, frames, peerUri.c_str());
    std::printf("%-6s %-16s %12s %12s %14s %11s %12s\n", "block", "kernel set", "ours ns/fr", "peer ns/fr",
                "median ratio", "min ratio", "vs first");
    for (std::size_t b = 0; b < kSizes; ++b) {
        const double peerNs = *std::min_element(ns[b][0].begin(), ns[b][0].end());
        for (std::size_t p = 1; p < count; ++p) {
            std::vector<double> ratios, toFirst;
            for (int r = 0; r < rounds; ++r) {
                ratios.push_back(ns[b][p][r] / ns[b][0][r]);
                toFirst.push_back(ns[b][p][r] / ns[b][1][r]);
            }
            std::printf("%-6d %-16s %12.1f %12.1f %14.3f %11.3f %12.3f\n", kBlocks[b], labels[p].c_str(),
                        *std::min_element(ns[b][p].begin(), ns[b][p].end()), peerNs, median(ratios),
                        *std::min_element(ratios.begin(), ratios.end()), median(toFirst));
        }
    }
    // What shows that every side processed, and that no worker job ran while timed.
    for (std::size_t p = 0; p < count; ++p) {
        std::printf("%s: output RMS at 1024 %.3g; work scheduled while timed:", labels[p].c_str(),
                    instances[kSizes - 1][p]->lastRms(1024));
        for (std::size_t b = 0; b < kSizes; ++b)
            std::printf(" %d", instances[b][p]->scheduled() - scheduledBefore[b][p]);
        std::printf("\n");
    }
    return 0;
}
