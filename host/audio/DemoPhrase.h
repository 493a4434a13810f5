// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A short guitar riff synthesised with plucked strings (Karplus-Strong): palm-muted power-chord
// chugs answered by ringing chords, 10 s of mono samples, peak normalised to 0.5 (-6.02 dBFS).
// The synthesis uses only +, -, *, / and integer noise, so the same rate gives the same samples
// on every platform built with SSE2 arithmetic and no fused multiply-adds.

#include <vector>

constexpr double kDemoRate = 48000.0;
constexpr double kDemoSeconds = 10.0;

std::vector<float> renderDemoPhrase(double sampleRate = kDemoRate);
