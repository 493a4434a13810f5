// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A cabinet from an impulse response h: y[n] = Σ h[k]·x[n − k], with no added latency.
//
// The stream is cut into blocks of kPartition (B) frames counted from its first frame, whatever
// the calls' sizes. Taps 0 … B−1 (the head) run in direct form, sample by sample, each output summed
// over k = 0, 1, … in this order. Taps from B on are cut into P partitions of B taps, each
// convolved by uniformly partitioned overlap-save FFT convolution of size 2B: at the end of input
// block j its spectrum X_j (of blocks j−1, j) joins a delay line, and the tail of output block j+1
// is Σ_{p=1..P} X_{j+1−p}·H_p, summed in this order and transformed back; the output is head + tail.
// Every FFT sees the same stream-aligned data for any partition of the stream into calls, so the
// output bits do not depend on it. An IR of at most B taps has no tail: the head alone, exact.
//
// A mono IR filters both outputs; while the two inputs are equal bit for bit it is run once and its
// output copied, and when they first differ the first output's state is copied to the second, so the
// bits are those of running each. A stereo IR's channel c filters output c.
// All memory and the FFTW plans are made by the constructor; process allocates nothing.

#include "host/cabinet/Cabinet.h"
#include "host/cabinet/FftBuffer.h"
#include "host/cabinet/FftPlans.h"
#include "host/cabinet/ImpulseResponse.h"

class ConvolutionCabinet : public Cabinet {
public:
    static constexpr int kPartition = 128;            // B: head taps, tail partition and block length
    static constexpr int kBins = kPartition + 1;      // spectrum bins of a 2B-point real FFT
    static constexpr int kBinStride = 136;            // bins rounded up to 64 bytes of doubles
    static_assert(kBinStride >= kBins && kBinStride % 8 == 0, "a spectrum's arrays must stay 64-byte aligned");

    explicit ConvolutionCabinet(const ImpulseResponse& ir);

    void process(float* const* channels, int frames) override;

    int headTaps() const { return headTaps_; }
    int tailPartitions() const { return partitions_; }

private:
    struct Channel {
        FftBuffer history;  // 2B inputs: the previous block, then the current one
        FftBuffer spectra;  // P input spectra (re, im), the delay line
        FftBuffer tail;     // 2B: the last inverse transform; its second half is this block's tail
    };

    void filterChunk(int channel, float* samples, int frames);
    void endBlock(int channel);
    void splitChannels();

    FftPlans plans_;
    int irChannels_;
    int headTaps_;
    int partitions_;
    FftBuffer head_[2];     // head taps per IR channel
    FftBuffer kernels_[2];  // P partition spectra per IR channel, scaled by 1/(2B)
    Channel state_[2];
    FftBuffer sum_;         // the tail's spectrum
    FftBuffer headSum_;     // the head's outputs for one chunk
    int position_ = 0;      // frames of the current block done
    int slot_ = 0;          // the delay line's slot for the current block's spectrum
    bool shared_;           // one run stands for both outputs (mono IR, equal inputs so far)
};
