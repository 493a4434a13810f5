// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "dsp/Biquad.h"
#include "dsp/FieldList.h"

// BASS, MID and TREBLE as three interacting second-order sections, ticked by the renderer in the
// order trebleShelf, midPeak, bassShelf. Every setting follows piecewise-linear laws of the three
// values (the right-hand formula at a breakpoint).
class ToneStack {
public:
    ToneStack();
    ~ToneStack();

    ToneStack(const ToneStack&) = delete;
    ToneStack& operator=(const ToneStack&) = delete;

    void configure(double bass, double mid, double treble, double rate);

    // Back to the signal state of a new tone stack; the coefficients stay.
    void clearHistory();

    double bass = 0.5;
    double mid = 0.5;
    double treble = 0.5;
    std::unique_ptr<Biquad> midPeak;
    std::unique_ptr<Biquad> trebleShelf;
    std::unique_ptr<Biquad> bassShelf;

    template <typename Visit>
    static constexpr void visitFields(Visit&& visit)
    {
        visit("bass", &ToneStack::bass);
        visit("mid", &ToneStack::mid);
        visit("treble", &ToneStack::treble);
        visit("midPeak", &ToneStack::midPeak);
        visit("trebleShelf", &ToneStack::trebleShelf);
        visit("bassShelf", &ToneStack::bassShelf);
    }
};
static_assert(fieldListSize<ToneStack>() == sizeof(ToneStack), "ToneStack::visitFields lists every field");
