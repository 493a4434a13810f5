// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Added to every filter input (and at further points of the amp stages) so that recursive state
// never decays into denormals or exact zero.
constexpr double kAntiDenormal = 1e-24;
