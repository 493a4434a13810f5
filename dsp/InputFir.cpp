#include "dsp/InputFir.h"

#include "dsp/AntiDenormal.h"
#include "dsp/FirCoefficients.h"

double InputFir::tick(double x)
{
    writeIndex = (writeIndex + 1) & 63;
    ring[writeIndex] = x + kAntiDenormal;
    const std::int32_t n = writeIndex;
    const auto e = [this, n](std::int32_t k) { return ring[(n - k) & 63]; };
    double y = kInputFirTaps[0] * (e(28) + e(0));
    for (std::int32_t k = 1; k <= 13; ++k)
        y += kInputFirTaps[k] * (e(28 - k) + e(k));
    y += kInputFirTaps[14] * e(14);
    return y;
}
