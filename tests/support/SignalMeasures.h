// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the module's tests read from a render: bit-for-bit equality, RMS, the amplitude of one DFT
// bin, finiteness.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace drovask_test {

inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

inline double rms(const std::vector<float>& x, std::size_t start, std::size_t n)
{
    double sum = 0.0;
    for (std::size_t i = start; i < start + n; ++i)
        sum += double(x[i]) * double(x[i]);
    return std::sqrt(sum / double(n));
}

// Amplitude of the component at DFT bin k of x[start, start + n).
inline double binAmplitude(const std::vector<float>& x, std::size_t start, std::size_t n, std::size_t k)
{
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = 6.283185307179586 * double(k) * double(i) / double(n);
        re += x[start + i] * std::cos(phase);
        im -= x[start + i] * std::sin(phase);
    }
    return 2.0 * std::sqrt(re * re + im * im) / double(n);
}

inline bool allFinite(const std::vector<float>& x)
{
    for (float v : x)
        if (!std::isfinite(v))
            return false;
    return true;
}

inline bool allZero(const std::vector<float>& x)
{
    for (float v : x)
        if (v != 0.0f)
            return false;
    return true;
}

}  // namespace drovask_test
