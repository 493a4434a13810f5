// SPDX-License-Identifier: GPL-3.0-or-later
// Time per frame of the tool's cabinet stage at 48000 Hz beside the amp's, in the same run: the
// amp (the block engine through processReplacing), the convolution cabinet with IRs of 20, 100 and
// 500 ms, and the built-in speaker filter, at host blocks of 64 and 1024 frames. The cabinets run
// on the amp's output: its two outputs are equal, so a mono IR is run once ("shared"); "split" feeds
// two different outputs, each convolved. A table after the runs gives ns per frame (the fastest
// repetition) and the ratio to the amp at the same block.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/AmpBlocks.h"
#include "bench/CpuDescription.h"
#include "bench/GuitarSignal.h"
#include "host/cabinet/ConvolutionCabinet.h"
#include "host/cabinet/SpeakerCabinet.h"
#include "plugin/AmpPlugin.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kFramesPerIteration = 8192;

// The amp's output for the guitar part: what the cabinet stage sees.
const std::vector<float>& ampOutput()
{
    static const std::vector<float> output = [] {
        AmpPlugin plugin(silentHost);
        configure(plugin, kRate);
        std::vector<float> guitar = pluckedGuitar(kRate, 4.0), unused(guitar.size(), 0.0f), out0(guitar.size()),
                           out1(guitar.size());
        float* inputs[2] = {guitar.data(), unused.data()};
        float* outputs[2] = {out0.data(), out1.data()};
        plugin.processReplacing(inputs, outputs, static_cast<VstInt32>(guitar.size()));
        return out0;
    }();
    return output;
}

void amp(benchmark::State& state)
{
    const VstInt32 block = static_cast<VstInt32>(state.range(0));
    AmpPlugin plugin(silentHost);
    configure(plugin, kRate);
    const std::vector<float> guitar = pluckedGuitar(kRate, 4.0);
    std::vector<float> unused(block, 0.0f), out0(block), out1(block);
    std::size_t position = 0;
    for (auto _ : state)
        renderFrames(plugin, guitar, position, block, kFramesPerIteration, unused, out0, out1);
    state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFramesPerIteration,
                                                  benchmark::Counter::kIsRate);
}

// Runs a cabinet over the amp's output in blocks; the copy into the working buffers (the cabinet
// filters in place) is timed too.
void runCabinet(benchmark::State& state, Cabinet& cabinet, int block, bool split)
{
    const std::vector<float>& source = ampOutput();
    std::vector<float> other(source.size());
    for (std::size_t i = 0; i < source.size(); ++i)
        other[i] = 0.5f * source[(i + 1000) % source.size()];
    const std::vector<float>& right = split ? other : source;
    std::vector<float> work0(static_cast<std::size_t>(block)), work1(static_cast<std::size_t>(block));
    std::size_t position = 0;
    for (auto _ : state)
        for (std::size_t done = 0; done < kFramesPerIteration; done += static_cast<std::size_t>(block)) {
            if (position + static_cast<std::size_t>(block) > source.size())
                position = 0;
            std::copy(source.begin() + position, source.begin() + position + block, work0.begin());
            std::copy(right.begin() + position, right.begin() + position + block, work1.begin());
            float* channels[2] = {work0.data(), work1.data()};
            cabinet.process(channels, block);
            benchmark::DoNotOptimize(work0.data());
            position += static_cast<std::size_t>(block);
        }
    state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFramesPerIteration,
                                                  benchmark::Counter::kIsRate);
}

void convolution(benchmark::State& state)
{
    const int ms = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const bool split = state.range(2) != 0;
    // A cabinet-like IR: seeded noise decaying by 60 dB over its length.
    ImpulseResponse ir;
    ir.rate = kRate;
    const std::size_t frames = static_cast<std::size_t>(kRate * ms / 1000.0);
    std::mt19937_64 generator(7);
    ir.channels.assign(1, std::vector<double>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        ir.channels[0][i] = 0.3 * (static_cast<double>(generator() >> 11) * 0x1.0p-52 - 1.0) *
                            std::pow(10.0, -3.0 * static_cast<double>(i) / static_cast<double>(frames));
    ConvolutionCabinet cabinet(ir);
    runCabinet(state, cabinet, block, split);
}

void speaker(benchmark::State& state)
{
    SpeakerCabinet cabinet(kRate);
    runCabinet(state, cabinet, static_cast<int>(state.range(0)), state.range(1) != 0);
}

// The CPU (bench/CpuDescription.h), and the widest vector unit the cabinet's kernels use on it.
std::string cpuName()
{
    std::string vectors = "baseline";
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
    vectors = __builtin_cpu_supports("avx512f") ? "AVX-512" : __builtin_cpu_supports("avx2") ? "AVX2" : "SSE2";
#endif
    return cpuDescription() + ", cabinet kernels " + vectors;
}

class CostReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            const double ns = run.real_accumulated_time / static_cast<double>(run.iterations) * 1e9 / kFramesPerIteration;
            std::string name = run.run_name.str();
            long block = 0;
            const std::size_t at = name.find("/block:");
            if (at == std::string::npos || std::sscanf(name.c_str() + at, "/block:%ld", &block) != 1)
                continue;
            const std::string row = name.substr(0, at) + name.substr(name.find('/', at + 1) == std::string::npos
                                                                          ? name.size()
                                                                          : name.find('/', at + 1));
            double& best = ns_[row][block];
            if (best == 0.0 || ns < best)
                best = ns;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\ncabinet stage at 48000 Hz, ns per frame (fastest repetition) and the ratio to the amp; CPU: %s\n",
                    cpuName().c_str());
        std::printf("%-34s %10s %8s %10s %8s\n", "", "block 64", "/ amp", "block 1024", "/ amp");
        const auto& ampRow = ns_["amp"];
        for (const auto& row : ns_) {
            std::printf("%-34s", row.first.c_str());
            for (long block : {64L, 1024L}) {
                const auto found = row.second.find(block);
                const auto ampFound = ampRow.find(block);
                if (found == row.second.end()) {
                    std::printf(" %10s %8s", "-", "-");
                    continue;
                }
                std::printf(" %10.1f", found->second);
                if (ampFound != ampRow.end())
                    std::printf(" %8.3f", found->second / ampFound->second);
                else
                    std::printf(" %8s", "-");
            }
            std::printf("\n");
        }
    }

private:
    std::map<std::string, std::map<long, double>> ns_;
};

}  // namespace

int main(int argc, char** argv)
{
    for (long block : {64L, 1024L})
        benchmark::RegisterBenchmark("amp", amp)->Args({block})->ArgNames({"block"})->Unit(benchmark::kMicrosecond);
    for (long split : {0L, 1L})
        for (long ms : {20L, 100L, 500L})
            for (long block : {64L, 1024L})
                benchmark::RegisterBenchmark(split ? "convolution-split" : "convolution-shared", convolution)
                    ->Args({ms, block, split})
                    ->ArgNames({"ir_ms", "block", "split"})
                    ->Unit(benchmark::kMicrosecond);
    for (long split : {0L, 1L})
        for (long block : {64L, 1024L})
            benchmark::RegisterBenchmark(split ? "speaker-split" : "speaker-shared", speaker)
                ->Args({block, split})
                ->ArgNames({"block", "split"})
                ->Unit(benchmark::kMicrosecond);
    benchmark::AddCustomContext("cpu", cpuName());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CostReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
