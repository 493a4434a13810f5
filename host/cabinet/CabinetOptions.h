// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How an impulse response is fitted to the session: its longest length and its level.

struct CabinetOptions {
    double lengthMs = 500.0;  // longest IR kept after trimming, in milliseconds (> 0)
    double levelDb = 0.0;     // gain applied to the cabinet, in dB; 0 keeps the IR as it is (no normalisation)
};
