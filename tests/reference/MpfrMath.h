// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// exp, 10^y, sin and cos correctly rounded to nearest by MPFR, in the double format's own range
// (subnormals rounded once, overflow to inf): the oracle the tests compare the module's functions
// with, and the functions of the test reference, which so stays independent of them.

namespace mpfr_math {

double exp(double x);
double pow10(double y);
double sin(double x);
double cos(double x);

// How far f(x) lies from the nearest rounding midpoint of its binade, in ulps of the result:
// 0.5 for a result that is a double, near 0 for a hard case. f is 'e' (exp), 't' (10^y), 's' (sin)
// or 'c' (cos); computed at 400 bits.
double midpointDistance(char f, double x);

}  // namespace mpfr_math
