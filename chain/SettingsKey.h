// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "product/Parameters.h"

// The inputs of the last settings refresh: the host rate and the six parameters, compared bit for
// bit. The refresh is a pure function of them and nothing else writes the settings it computes, so
// a block with the same inputs may skip it and still run with the same bits.
struct SettingsKey {
    double hostRate = 0.0;
    double params[kNumParams] = {};
    bool valid = false;

    bool matches(double rate, const double* values) const;
    void store(double rate, const double* values);
};
