// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the built-in speaker cabinet's magnitude response, measured: an impulse is run through
// the cabinet at RATE (default 48000 Hz) and its output's DFT is taken at log-spaced frequencies
// from 20 Hz to the Nyquist frequency. One line per frequency: "Hz dB".
//   drovask_speaker_response [RATE]

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/cabinet/SpeakerCabinet.h"

int main(int argc, char** argv)
{
    const double rate = argc > 1 ? std::atof(argv[1]) : 48000.0;
    if (!(rate >= 1000.0)) {
        std::fprintf(stderr, "usage: drovask_speaker_response [RATE]\n");
        return 2;
    }
    const int frames = static_cast<int>(rate);  // one second: the response has died away by then
    std::vector<float> left(static_cast<std::size_t>(frames), 0.0f), right(left);
    left[0] = right[0] = 1.0f;
    SpeakerCabinet cabinet(rate);
    float* channels[2] = {left.data(), right.data()};
    cabinet.process(channels, frames);

    const int points = 400;
    const double low = 20.0, high = rate / 2.0;
    for (int i = 0; i < points; ++i) {
        const double f = low * std::pow(high / low, static_cast<double>(i) / (points - 1));
        std::complex<long double> sum = 0.0L;
        for (int n = 0; n < frames; ++n) {
            const long double phase = -2.0L * 3.14159265358979323846L * f * n / rate;
            sum += static_cast<long double>(left[static_cast<std::size_t>(n)]) *
                   std::complex<long double>(std::cos(phase), std::sin(phase));
        }
        std::printf("%.3f %.4f\n", f, 20.0 * std::log10(static_cast<double>(std::abs(sum))));
    }
    return 0;
}
