// SPDX-License-Identifier: GPL-3.0-or-later
// Time per host frame of the block engine (through processReplacing), with each kernel set this
// CPU can run forced in turn, and of the per-sample chain, on a plucked-string guitar part, at
// 44100, 48000 (both oversampled) and 96000 Hz, with host blocks of 32, 256 and 1024 frames. After
// the runs a table gives the ratio of the per-sample chain to the set the engine picks, measured in
// the same run, and the ratio of paired passes: both renderers in turn over the same blocks. The
// CPU is printed first, each set's name beside its figures.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bench/AmpBlocks.h"
#include "bench/CpuDescription.h"
#include "bench/GuitarSignal.h"
#include "plugin/AmpPlugin.h"

namespace {

// Mode 0 is the per-sample chain; mode 1 + k the engine with BlockEngine::kKernelSets[k] forced.
constexpr int kPerSample = 0;
constexpr int kSets = sizeof BlockEngine::kKernelSets / sizeof BlockEngine::kKernelSets[0];
BlockKernelSet setOf(int mode) { return BlockEngine::kKernelSets[mode - 1]; }
std::string modeName(int mode)
{
    return mode == kPerSample ? "per-sample" : std::string("engine-") + BlockEngine::nameOf(setOf(mode));
}

constexpr std::size_t kFramesPerIteration = 8192;



void renderChain(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    const VstInt32 block = static_cast<VstInt32>(state.range(2));

    AmpPlugin plugin(silentHost);
    configure(plugin, rate);
    if (mode == kPerSample)
        plugin.chain.renderer = AmpRenderer::kPerSample;
    else if (!plugin.chain.engine.useKernels(setOf(mode)))
        state.SkipWithError("this build or CPU lacks the kernel set");
    state.SetLabel(mode == kPerSample ? "per-sample" : plugin.chain.engine.kernels().name);

    const std::vector<float> guitar = pluckedGuitar(rate, 4.0);
    std::vector<float> unused(block, 0.0f), out0(block), out1(block);
    std::size_t position = 0;
    for (auto _ : state)
        renderFrames(plugin, guitar, position, block, kFramesPerIteration, unused, out0, out1);
    const double frames = static_cast<double>(state.iterations()) * kFramesPerIteration;
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // Seconds of audio per second of wall time.
    state.counters["realtime"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}

// Each iteration renders the same frames through the engine, then through the per-sample chain,
// timing each. A pass's ratio comes from moments a few milliseconds apart, so drifts of the
// machine's speed (other jobs on a shared host) touch both sides alike; the median of the passes'
// ratios is reported.
void pairedRatio(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const VstInt32 block = static_cast<VstInt32>(state.range(1));
    AmpPlugin engine(silentHost);
    AmpPlugin perSample(silentHost);
    configure(engine, rate);
    configure(perSample, rate);
    perSample.chain.renderer = AmpRenderer::kPerSample;

    const std::vector<float> guitar = pluckedGuitar(rate, 4.0);
    std::vector<float> unused(block, 0.0f), out0(block), out1(block);
    std::size_t enginePosition = 0, perSamplePosition = 0;
    std::vector<double> ratios;
    double fastestEngine = 0.0, fastestPerSample = 0.0;
    typedef std::chrono::steady_clock Clock;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        renderFrames(engine, guitar, enginePosition, block, kFramesPerIteration, unused, out0, out1);
        const Clock::time_point middle = Clock::now();
        renderFrames(perSample, guitar, perSamplePosition, block, kFramesPerIteration, unused, out0, out1);
        const Clock::time_point end = Clock::now();
        const double engineNs = std::chrono::duration<double, std::nano>(middle - start).count() / kFramesPerIteration;
        const double perSampleNs = std::chrono::duration<double, std::nano>(end - middle).count() / kFramesPerIteration;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        ratios.push_back(perSampleNs / engineNs);
        fastestEngine = ratios.size() == 1 ? engineNs : std::min(fastestEngine, engineNs);
        fastestPerSample = ratios.size() == 1 ? perSampleNs : std::min(fastestPerSample, perSampleNs);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["engine_ns"] = fastestEngine;
    state.counters["per_sample_ns"] = fastestPerSample;
}

void registerAll()
{
    for (int mode = 0; mode <= kSets; ++mode) {
        if (mode != kPerSample && !BlockEngine::isAvailable(setOf(mode)))
            continue;
        for (long rate : {44100L, 48000L, 96000L})
            for (long block : {32L, 256L, 1024L})
                benchmark::RegisterBenchmark(("render/" + modeName(mode)).c_str(), renderChain)
                    ->Args({mode, rate, block})
                    ->ArgNames({"mode", "rate", "block"})
                    ->Unit(benchmark::kMicrosecond);
    }
    for (long rate : {44100L, 48000L, 96000L})
        for (long block : {32L, 256L, 1024L})
            benchmark::RegisterBenchmark("paired", pairedRatio)
                ->Args({rate, block})
                ->ArgNames({"rate", "block"})
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
}

// Prints the usual console lines, then per rate and block size the ns per frame of each mode (the
// fastest repetition) and the ratio of the per-sample chain to the engine.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            const std::string name = run.run_name.str();
            long pairedRate = 0, pairedBlock = 0;
            if (std::sscanf(name.c_str(), "paired/rate:%ld/block:%ld", &pairedRate, &pairedBlock) == 2) {
                // With repetitions, the median of the repetitions' medians.
                paired_[{pairedRate, pairedBlock}].push_back(
                    {run.counters.at("ratio").value, run.counters.at("engine_ns").value,
                     run.counters.at("per_sample_ns").value});
                continue;
            }
            int mode = -1;
            long rate = 0, block = 0;
            if (std::sscanf(name.c_str(), "render/%*[^/]/mode:%d/rate:%ld/block:%ld", &mode, &rate, &block) != 3)
                continue;
            // With repetitions, the fastest one: the machine's noise only ever adds time.
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            const double ns = seconds * 1e9 / kFramesPerIteration;
            auto& modes = nsPerFrame_[{rate, block}];
            if (modes.count(mode) == 0 || ns < modes[mode])
                modes[mode] = ns;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        printRowTable();
        printPairedTable();
    }

private:
    struct Paired {
        double ratio, engineNs, perSampleNs;
    };

    void printPairedTable()
    {
        if (paired_.empty())
            return;
        std::printf("\npaired passes (engine with the %s kernels, then per-sample, over the same %zu frames): "
                    "median ratio, fastest pass\n",
                    BlockEngine::nameOf(setOf(pickedMode())), kFramesPerIteration);
        std::printf("%-7s %-6s %12s %12s %9s\n", "rate", "block", "engine", "per-sample", "ratio");
        std::printf("%-7s %-6s %12s %12s %9s\n", "Hz", "frames", "ns/frame", "ns/frame", "x");
        for (auto& entry : paired_) {
            std::vector<Paired>& runs = entry.second;
            std::sort(runs.begin(), runs.end(), [](const Paired& a, const Paired& b) { return a.ratio < b.ratio; });
            double engine = runs[0].engineNs, perSample = runs[0].perSampleNs;
            for (const Paired& run : runs) {
                engine = std::min(engine, run.engineNs);
                perSample = std::min(perSample, run.perSampleNs);
            }
            std::printf("%-7ld %-6ld %12.1f %12.1f %9.2f\n", entry.first.first, entry.first.second, engine, perSample,
                        runs[runs.size() / 2].ratio);
        }
    }

    // ns per frame of each kernel set the engine can run here, widest first, and of the per-sample
    // chain; the realtime factors and the ratio are of the set the engine picks.
    void printRowTable()
    {
        std::printf("\n%-7s %-6s", "rate", "block");
        for (int mode = 1; mode <= kSets; ++mode)
            if (BlockEngine::isAvailable(setOf(mode)))
                std::printf(" %12s", BlockEngine::nameOf(setOf(mode)));
        std::printf(" %12s %10s %10s %9s\n", "per-sample", "rt engine", "rt per-s.", "ratio");
        for (const auto& entry : nsPerFrame_) {
            const long rate = entry.first.first;
            const auto& ns = entry.second;
            const int picked = pickedMode();
            if (ns.count(picked) == 0 || ns.count(kPerSample) == 0)
                continue;
            std::printf("%-7ld %-6ld", rate, entry.first.second);
            for (int mode = 1; mode <= kSets; ++mode)
                if (BlockEngine::isAvailable(setOf(mode)))
                    std::printf(" %12.1f", ns.count(mode) ? ns.at(mode) : 0.0);
            const double engine = ns.at(picked);
            const double perSample = ns.at(kPerSample);
            const double framePeriodNs = 1e9 / static_cast<double>(rate);
            std::printf(" %12.1f %10.1f %10.1f %9.2f\n", perSample, framePeriodNs / engine, framePeriodNs / perSample,
                        perSample / engine);
        }
    }

    // The engine's own pick: the first set of kKernelSets it can run.
    static int pickedMode()
    {
        for (int mode = 1; mode <= kSets; ++mode)
            if (BlockEngine::isAvailable(setOf(mode)))
                return mode;
        return kPerSample;
    }

    std::map<std::pair<long, long>, std::map<int, double>> nsPerFrame_;
    std::map<std::pair<long, long>, std::vector<Paired>> paired_;
};

}  // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("CPU: %s\n", cpuDescription().c_str());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
