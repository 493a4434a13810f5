// SPDX-License-Identifier: GPL-3.0-or-later
#include "MpfrMath.h"

#include <mpfr.h>

#include <cmath>

namespace mpfr_math {
namespace {

using Function = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// One pair of numbers per thread: the tests call the oracle from several threads. A thread's
// MPFR caches (of constants such as π) go with it.
struct Numbers {
    mpfr_t x, y;
    Numbers()
    {
        mpfr_init2(x, 53);
        mpfr_init2(y, 53);
    }
    ~Numbers()
    {
        mpfr_clear(x);
        mpfr_clear(y);
        mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
    }
};

double rounded(Function f, double a)
{
    thread_local Numbers n;
    // The double format: results below 2^-1074 · 2^53 lose bits (subnormalize), from 2^1024 on
    // they overflow. The exponent range is per thread, so it is set here, where it is used.
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_set_d(n.x, a, MPFR_RNDN);
    const int ternary = f(n.y, n.x, MPFR_RNDN);
    mpfr_subnormalize(n.y, ternary, MPFR_RNDN);
    return mpfr_get_d(n.y, MPFR_RNDN);
}

}  // namespace

double exp(double x) { return rounded(mpfr_exp, x); }
double pow10(double y) { return rounded(mpfr_exp10, y); }
double sin(double x) { return rounded(mpfr_sin, x); }
double cos(double x) { return rounded(mpfr_cos, x); }

double midpointDistance(char f, double a)
{
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
    mpfr_t x, y, scaled;
    mpfr_init2(x, 53);
    mpfr_init2(y, 400);
    mpfr_init2(scaled, 400);
    mpfr_set_d(x, a, MPFR_RNDN);
    switch (f) {
    case 'e': mpfr_exp(y, x, MPFR_RNDN); break;
    case 't': mpfr_exp10(y, x, MPFR_RNDN); break;
    case 's': mpfr_sin(y, x, MPFR_RNDN); break;
    default: mpfr_cos(y, x, MPFR_RNDN); break;
    }
    // |y| / ulp = |y| · 2^(53 − exponent) with |y| in [2^(exponent−1), 2^exponent); below 2^-1022
    // the ulp stays 2^-1074.
    double distance = 0.5;
    if (!mpfr_zero_p(y)) {
        const long exponent = mpfr_get_exp(y) < -1021 ? -1021 : mpfr_get_exp(y);
        mpfr_abs(scaled, y, MPFR_RNDN);
        mpfr_mul_2si(scaled, scaled, 53 - exponent, MPFR_RNDN);
        mpfr_frac(scaled, scaled, MPFR_RNDN);
        mpfr_sub_d(scaled, scaled, 0.5, MPFR_RNDN);
        distance = std::fabs(mpfr_get_d(scaled, MPFR_RNDN));
    }
    mpfr_clear(x);
    mpfr_clear(y);
    mpfr_clear(scaled);
    return distance;
}

}  // namespace mpfr_math
