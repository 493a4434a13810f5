// SPDX-License-Identifier: GPL-3.0-or-later
// A library that does take exp from the C library: the negative control of math-imports.sh.
#include <cmath>

extern "C" __attribute__((visibility("default"))) double drovaskMathImportProbe(double x) { return std::exp(x); }
