// SPDX-License-Identifier: GPL-3.0-or-later
// Runs full settings refreshes of one chain, for counting their instructions:
//   drovask_refresh_count RATE COUNT
// Each of the COUNT calls changes one parameter (in turn) to a new value in 0..1 from a fixed
// sequence, so the block engine cannot skip the refresh, and renders a block of 0 frames: the call
// is the refresh and nothing else. Run under
//   valgrind --tool=callgrind --toggle-collect='AmpChain::render*' build/bench/drovask_refresh_count 48000 1000
// and divide the collected instructions by COUNT (see bench/README.md).

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "chain/AmpChain.h"
#include "product/Parameters.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RATE COUNT\n", argv[0]);
        return 2;
    }
    const double rate = std::atof(argv[1]);
    const int count = std::atoi(argv[2]);
    if (!(rate > 0) || count <= 0)
        return 2;

    AmpChain chain;
    double params[kNumParams];
    for (double& p : params)
        p = kParameterDefault;
    float unused = 0.0f;
    std::uint32_t state = 12345u;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        params[i % kNumParams] = (state >> 8) * (1.0 / 16777216.0);
        chain.render(params, rate, &unused, &unused, &unused, 0);
        sum += chain.toneStack->midPeak->b0 + chain.preamp->lowShelves[1].a1;
    }
    std::printf("%d refreshes at %s Hz (checksum %.17g)\n", count, argv[1], sum);
    return 0;
}
