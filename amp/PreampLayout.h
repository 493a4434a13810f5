// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the preamp's network lives in its ring bank (Preamp::rings[stage][slot]). Stage s = 1..4
// runs on slots 1..biasSlot(s) of its rings: slot 1 takes the stage's input (the shelves, then
// shaper A), each shape-B step k = 2..biasSlot(s) − 1 shapes slot k, and every step filters its
// slot into the next one; the bias step on the last slot filters into slot 1 of stage s + 1. Ring
// (kOutputStage, 1) holds the preamp's output. Preamp::tick, the block engine's ring buffers and
// their tests all follow this description.
struct PreampLayout {
    // The four stages (Preamp::kStages is the size of the ring bank and the section arrays, which
    // have room to spare).
    static constexpr int kStages = 4;
    static constexpr int kOutputStage = kStages + 1;

    // The stage whose shelves' output DRIVE scales, and the stage whose bias curve scales by the
    // bias factor.
    static constexpr int kDriveStage = 2;
    static constexpr int kBiasFactorStage = 1;

    // The shape-B steps of stage s (1..4).
    static constexpr int kShapeBSteps[kStages + 1] = {0, 0, 4, 5, 7};
    static constexpr int shapeBSteps(int s) { return kShapeBSteps[s]; }
    // The slot of stage s's bias step, its last.
    static constexpr int biasSlot(int s) { return 2 + shapeBSteps(s); }
    // The slots of stage s that the network uses: 1..lastSlot(s); the output stage uses only slot 1.
    static constexpr int lastSlot(int s) { return s == kOutputStage ? 1 : biasSlot(s); }
    // The 29-tap filters of the network: every slot of a stage filters into the next one.
    static constexpr int firs()
    {
        int count = 0;
        for (int s = 1; s <= kStages; ++s)
            count += biasSlot(s);
        return count;
    }
    // The largest lastSlot of any stage.
    static constexpr int mostSlots()
    {
        int most = 0;
        for (int s = 1; s <= kOutputStage; ++s)
            most = lastSlot(s) > most ? lastSlot(s) : most;
        return most;
    }
};
