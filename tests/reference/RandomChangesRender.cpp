// SPDX-License-Identifier: GPL-3.0-or-later
// Renders plucked strings through a module with one parameter set to a new random value before
// every block of 64 frames, three seconds each at 44100, 48000 and 96000 Hz, and writes the output
// floats to a file, followed by the C library's exp, pow, sin and cos of four probe arguments (as
// doubles):
//   reference_random_changes_render MODULE OUTPUT
// LibmVariantsTest runs it with and without the C library's FMA variants and compares.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "Signals.h"
#include "support/ModuleInstance.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MODULE OUTPUT\n", argv[0]);
        return 2;
    }
    try {
        drovask_test::LoadedModule module(argv[1]);
        drovask_test::ModuleInstance plugin(module);
        plugin.start(44100.0f, 64);
        std::vector<float> out;
        reference::Noise choice(20260);
        for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
            plugin.setSampleRate(rate);
            const std::vector<float> input = reference::plucks(static_cast<std::size_t>(rate) * 3, rate, 7u);
            for (std::size_t start = 0; start + 64 <= input.size(); start += 64) {
                const int index = static_cast<int>((choice.next() + 1.0) * 3.0) % 6;
                plugin.setParameter(index, static_cast<float>((choice.next() + 1.0) * 0.5));
                const float* block = plugin.processBlock(input.data() + start, 64);
                out.insert(out.end(), block, block + 64);
            }
        }
        // Arguments where glibc 2.36's FMA and generic variants differ by one ulp on x86-64: they
        // show whether the tunable took effect. Volatile, so that the compiler cannot fold the
        // calls into constants.
        volatile double arguments[4] = {-0x1.06eed3d596466p+3, -0x1.bf7036176c6d8p-4, 0x1.02230ea90233ep-2,
                                        0x1.e6157fa16cb4p-1};
        const double probes[4] = {std::exp(arguments[0]), std::pow(10.0, arguments[1]), std::sin(arguments[2]),
                                  std::cos(arguments[3])};
        std::FILE* file = std::fopen(argv[2], "wb");
        if (file == nullptr || std::fwrite(out.data(), sizeof(float), out.size(), file) != out.size() ||
            std::fwrite(probes, sizeof(double), 4, file) != 4 || std::fclose(file) != 0) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
