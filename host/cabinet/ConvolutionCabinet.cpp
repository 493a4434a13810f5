// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/cabinet/ConvolutionCabinet.h"

#include <algorithm>
#include <cstring>

// The kernels are built three times, for AVX-512, AVX2 and the baseline, and the loader picks the
// best the CPU has. Each output element is computed by the same operations in the same order in
// all three (vectors run across samples or bins, never across a sum, and nothing is fused), so
// they give the same bits.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define CABINET_KERNEL __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define CABINET_KERNEL
#endif

namespace {

constexpr int kStride = ConvolutionCabinet::kBinStride;

// Four doubles side by side: the head keeps 32 outputs in eight of them while the taps go by, so
// that eight independent sums hide the adder's latency.
typedef double Lanes __attribute__((vector_size(32)));
constexpr int kLanes = 4;
constexpr int kHeadTile = 8;  // Lanes per tile

// Lanes are loaded with memcpy (unaligned, no aliasing question) and never passed by value, so
// no function's ABI depends on the instruction set.
#define CABINET_LOAD_LANES(lanes, source) std::memcpy(&(lanes), (source), sizeof(Lanes))

// The direct-form head for n outputs: acc[t] = Σ_{k<count} taps[k]·x[t − k], k ascending.
CABINET_KERNEL void directHead(const double* __restrict taps, int count, const double* x, int n, double* __restrict acc)
{
    int t = 0;
    for (; t + kHeadTile * kLanes <= n; t += kHeadTile * kLanes) {
        Lanes a[kHeadTile];
#pragma GCC unroll 8
        for (int j = 0; j < kHeadTile; ++j) {
            Lanes v;
            CABINET_LOAD_LANES(v, x + t + kLanes * j);
            a[j] = taps[0] * v;
        }
        for (int k = 1; k < count; ++k) {
            const double c = taps[k];
            const double* xk = x + t - k;
#pragma GCC unroll 8
            for (int j = 0; j < kHeadTile; ++j) {
                Lanes v;
                CABINET_LOAD_LANES(v, xk + kLanes * j);
                a[j] = a[j] + c * v;
            }
        }
        std::memcpy(acc + t, a, sizeof a);
    }
    for (; t + kLanes <= n; t += kLanes) {
        Lanes a, v;
        CABINET_LOAD_LANES(v, x + t);
        a = taps[0] * v;
        for (int k = 1; k < count; ++k) {
            CABINET_LOAD_LANES(v, x + t - k);
            a = a + taps[k] * v;
        }
        std::memcpy(acc + t, &a, sizeof a);
    }
    for (; t < n; ++t) {
        double a = taps[0] * x[t];
        for (int k = 1; k < count; ++k)
            a = a + taps[k] * x[t - k];
        acc[t] = a;
    }
}

// The tail's spectrum: sum = Σ_{p=1..P} X_{slot(p)}·H_p, p ascending, bin by bin (split complex).
// Partition p's input spectrum is at slot (newest − (p − 1)) mod P of the delay line.
CABINET_KERNEL void spectralSum(const double* __restrict spectra, const double* __restrict kernels, int partitions,
                                int newest, double* __restrict sum)
{
    double* __restrict re = sum;
    double* __restrict im = sum + kStride;
    {
        const double* xr = spectra + 2 * kStride * newest;
        const double* xi = xr + kStride;
        const double* hr = kernels;
        const double* hi = hr + kStride;
        for (int b = 0; b < kStride; ++b) {
            re[b] = xr[b] * hr[b] - xi[b] * hi[b];
            im[b] = xr[b] * hi[b] + xi[b] * hr[b];
        }
    }
    int slot = newest;
    for (int p = 1; p < partitions; ++p) {
        slot = slot == 0 ? partitions - 1 : slot - 1;
        const double* xr = spectra + 2 * kStride * slot;
        const double* xi = xr + kStride;
        const double* hr = kernels + 2 * kStride * p;
        const double* hi = hr + kStride;
        for (int b = 0; b < kStride; ++b) {
            re[b] = re[b] + (xr[b] * hr[b] - xi[b] * hi[b]);
            im[b] = im[b] + (xr[b] * hi[b] + xi[b] * hr[b]);
        }
    }
}

}  // namespace

ConvolutionCabinet::ConvolutionCabinet(const ImpulseResponse& ir)
    : plans_(2 * kPartition), irChannels_(static_cast<int>(ir.channels.size())), shared_(ir.channels.size() == 1)
{
    const int length = static_cast<int>(ir.frames());
    headTaps_ = std::max(1, std::min(length, kPartition));
    partitions_ = length > kPartition ? (length - kPartition + kPartition - 1) / kPartition : 0;

    FftBuffer time(2 * kPartition);
    for (int c = 0; c < irChannels_; ++c) {
        const std::vector<double>& taps = ir.channels[static_cast<std::size_t>(c)];
        head_[c] = FftBuffer(kPartition);
        std::copy(taps.begin(), taps.begin() + std::min(length, kPartition), head_[c].data());
        kernels_[c] = FftBuffer(static_cast<std::size_t>(2 * kStride) * static_cast<std::size_t>(std::max(1, partitions_)));
        for (int p = 0; p < partitions_; ++p) {
            // Partition p + 1 holds taps (p + 1)·B …, zero-padded to 2B; 1/(2B) (a power of two,
            // so exact) undoes the unnormalised inverse transform.
            std::fill(time.data(), time.data() + 2 * kPartition, 0.0);
            const int first = (p + 1) * kPartition;
            const int count = std::min(kPartition, length - first);
            for (int k = 0; k < count; ++k)
                time.data()[k] = taps[static_cast<std::size_t>(first + k)] / (2.0 * kPartition);
            double* spectrum = kernels_[c].data() + 2 * kStride * p;
            plans_.forward(time.data(), spectrum, spectrum + kStride);
        }
    }
    for (Channel& channel : state_) {
        channel.history = FftBuffer(2 * kPartition);
        channel.spectra = FftBuffer(static_cast<std::size_t>(2 * kStride) * static_cast<std::size_t>(std::max(1, partitions_)));
        channel.tail = FftBuffer(2 * kPartition);
    }
    sum_ = FftBuffer(2 * kStride);
    headSum_ = FftBuffer(kPartition);
}

void ConvolutionCabinet::filterChunk(int channel, float* samples, int frames)
{
    const int ir = irChannels_ == 2 ? channel : 0;
    Channel& state = state_[channel];
    double* x = state.history.data() + kPartition + position_;
    for (int t = 0; t < frames; ++t)
        x[t] = samples[t];
    double* head = headSum_.data();
    directHead(head_[ir].data(), headTaps_, x, frames, head);
    if (partitions_ == 0) {
        for (int t = 0; t < frames; ++t)
            samples[t] = static_cast<float>(head[t]);
        return;
    }
    const double* tail = state.tail.data() + kPartition + position_;
    for (int t = 0; t < frames; ++t)
        samples[t] = static_cast<float>(head[t] + tail[t]);
}

void ConvolutionCabinet::endBlock(int channel)
{
    const int ir = irChannels_ == 2 ? channel : 0;
    Channel& state = state_[channel];
    double* history = state.history.data();
    if (partitions_ > 0) {
        double* spectrum = state.spectra.data() + 2 * kStride * slot_;
        plans_.forward(history, spectrum, spectrum + kStride);
        spectralSum(state.spectra.data(), kernels_[ir].data(), partitions_, slot_, sum_.data());
        plans_.inverse(sum_.data(), sum_.data() + kStride, state.tail.data());
    }
    std::memcpy(history, history + kPartition, sizeof(double) * kPartition);
}

void ConvolutionCabinet::splitChannels()
{
    const Channel& from = state_[0];
    Channel& to = state_[1];
    std::memcpy(to.history.data(), from.history.data(), sizeof(double) * from.history.size());
    std::memcpy(to.spectra.data(), from.spectra.data(), sizeof(double) * from.spectra.size());
    std::memcpy(to.tail.data(), from.tail.data(), sizeof(double) * from.tail.size());
    shared_ = false;
}

void ConvolutionCabinet::process(float* const* channels, int frames)
{
    if (frames <= 0)
        return;
    if (shared_ && std::memcmp(channels[0], channels[1], sizeof(float) * static_cast<std::size_t>(frames)) != 0)
        splitChannels();
    const int active = shared_ ? 1 : 2;
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, kPartition - position_);
        for (int c = 0; c < active; ++c)
            filterChunk(c, channels[c] + done, n);
        position_ += n;
        done += n;
        if (position_ == kPartition) {
            for (int c = 0; c < active; ++c)
                endBlock(c);
            position_ = 0;
            if (partitions_ > 0)
                slot_ = (slot_ + 1) % partitions_;
        }
    }
    if (shared_)
        std::memcpy(channels[1], channels[0], sizeof(float) * static_cast<std::size_t>(frames));
}
