// SPDX-License-Identifier: GPL-3.0-or-later
#include "chain/SettingsKey.h"

#include <cstring>

// Remembers the last refresh's inputs bitwise: an identical NaN matches, 0.0 and -0.0 differ, and
// nothing matches before the first store.
bool SettingsKey::matches(double rate, const double* values) const
{
    return valid && std::memcmp(&hostRate, &rate, sizeof rate) == 0 &&
           std::memcmp(params, values, sizeof params) == 0;
}

void SettingsKey::store(double rate, const double* values)
{
    hostRate = rate;
    std::memcpy(params, values, sizeof params);
    valid = true;
}
