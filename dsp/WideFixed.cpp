// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/WideFixed.h"

#include "dsp/DoubleDouble.h"

namespace {

constexpr int kLimbs = WideFixed::kLimbs;

// Bit b of the number, counted from the top: b = 0 has weight 2^31, b = 31 + j weight 2^-j.
int bitAt(const WideFixed& a, int b) { return static_cast<int>((a.limb[b >> 5] >> (31 - (b & 31))) & 1u); }

// x · 2^k exactly, for a result that is representable (a multiple of 2^-1074 below 2^1024), in
// two steps so that no power of two that is built falls outside the normal range.
double scaleExactly(double x, int k)
{
    if (k > 1000)
        return (x * powerOfTwo(1000)) * powerOfTwo(k - 1000);
    if (k < -1000)
        return (x * powerOfTwo(-1000)) * powerOfTwo(k + 1000);
    return x * powerOfTwo(k);
}

}  // namespace

WideFixed WideFixed::zero()
{
    WideFixed z;
    for (std::uint32_t& l : z.limb)
        l = 0;
    return z;
}

WideFixed WideFixed::fromDouble(double x)
{
    WideFixed w = zero();
    const std::uint64_t bits = bitsOf(x);
    const int field = static_cast<int>((bits >> 52) & 0x7ff);
    if (field == 0)
        return w;
    // x = mantissa · 2^(field − 1075) with a 53-bit integer mantissa; bit b of w has weight
    // 2^(31 − b), so the mantissa's lowest bit lands at b = 31 − (field − 1075).
    const std::uint64_t mantissa = (bits & 0x000fffffffffffffu) | 0x0010000000000000u;
    const int lowest = 31 - (field - 1075);
    for (int i = 0; i < 53; ++i) {
        const int b = lowest - i;
        if (b < 0 || b >= 32 * kLimbs)
            continue;
        if ((mantissa >> i) & 1u)
            w.limb[b >> 5] |= 1u << (31 - (b & 31));
    }
    return w;
}

double WideFixed::toDouble() const
{
    double sum = 0.0;
    for (int i = kLimbs - 1; i >= 0; --i)
        sum = sum * (1.0 / 4294967296.0) + static_cast<double>(limb[i]);
    return sum;
}

bool WideFixed::isZero() const
{
    for (std::uint32_t l : limb)
        if (l != 0)
            return false;
    return true;
}

int WideFixed::leadingPower() const
{
    for (int b = 0; b < 32 * kLimbs; ++b)
        if (bitAt(*this, b))
            return 31 - b;
    return -kFractionBits - 1;
}

bool operator<(const WideFixed& a, const WideFixed& b)
{
    for (int i = 0; i < kLimbs; ++i)
        if (a.limb[i] != b.limb[i])
            return a.limb[i] < b.limb[i];
    return false;
}

WideFixed operator+(const WideFixed& a, const WideFixed& b)
{
    WideFixed s;
    std::uint64_t carry = 0;
    for (int i = kLimbs - 1; i >= 0; --i) {
        const std::uint64_t t = static_cast<std::uint64_t>(a.limb[i]) + b.limb[i] + carry;
        s.limb[i] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    return s;
}

WideFixed operator-(const WideFixed& a, const WideFixed& b)
{
    WideFixed d;
    std::uint64_t borrow = 0;
    for (int i = kLimbs - 1; i >= 0; --i) {
        const std::uint64_t t = static_cast<std::uint64_t>(a.limb[i]) - b.limb[i] - borrow;
        d.limb[i] = static_cast<std::uint32_t>(t);
        borrow = (t >> 32) & 1u;
    }
    return d;
}

WideFixed operator*(const WideFixed& a, const WideFixed& b)
{
    // Column c collects the low halves of the limb products a[i]·b[j] with i + j = c (weight
    // 2^(−32c)) and the high halves of those with i + j = c + 1. The products with i + j > 10
    // are dropped: the 8 with i + j = 11 are below 2^-288 each and the rest below 2^-319 in all.
    // Column 10 only carries into the last limb; its own bits (< 2^-288) are cut. So the result
    // lies less than 9 · 2^-288 + 2^-319 < 2^-284 below the product.
    std::uint64_t column[kLimbs + 1] = {};
    for (int i = 0; i < kLimbs; ++i) {
        if (a.limb[i] == 0)
            continue;
        for (int j = 0; i + j <= kLimbs && j < kLimbs; ++j) {
            const std::uint64_t p = static_cast<std::uint64_t>(a.limb[i]) * b.limb[j];
            column[i + j] += p & 0xffffffffu;
            if (i + j > 0)
                column[i + j - 1] += p >> 32;
        }
    }
    WideFixed r;
    std::uint64_t carry = column[kLimbs] >> 32;
    for (int c = kLimbs - 1; c >= 0; --c) {
        const std::uint64_t t = column[c] + carry;
        r.limb[c] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    return r;
}

WideFixed operator*(const WideFixed& a, std::uint32_t n)
{
    WideFixed r;
    std::uint64_t carry = 0;
    for (int i = kLimbs - 1; i >= 0; --i) {
        const std::uint64_t t = static_cast<std::uint64_t>(a.limb[i]) * n + carry;
        r.limb[i] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    return r;
}

WideFixed operator/(const WideFixed& a, std::uint32_t n)
{
    WideFixed q;
    std::uint64_t remainder = 0;
    for (int i = 0; i < kLimbs; ++i) {
        const std::uint64_t t = (remainder << 32) | a.limb[i];
        q.limb[i] = static_cast<std::uint32_t>(t / n);
        remainder = t % n;
    }
    return q;
}

WideFixed shiftedDown(const WideFixed& a, int n)
{
    WideFixed r = WideFixed::zero();
    const int words = n >> 5;
    const int bits = n & 31;
    for (int i = kLimbs - 1; i >= words; --i) {
        std::uint32_t v = a.limb[i - words] >> bits;
        if (bits != 0 && i - words - 1 >= 0)
            v |= a.limb[i - words - 1] << (32 - bits);
        r.limb[i] = v;
    }
    return r;
}

bool roundToGrid(const WideFixed& value, int gridBits, int scale, double& result)
{
    // The grid point below value: bits 0 .. 31 + gridBits, at most 53 of them set.
    const int last = 31 + gridBits;
    std::uint64_t q = 0;
    for (int b = 0; b <= last; ++b)
        q = (q << 1) | static_cast<std::uint64_t>(bitAt(value, b));
    // Next comes the half bit. The rounding is certain unless every following bit down to weight
    // 2^-260 is the complement of it: then value lies within 2^-260 of the midpoint.
    const int half = bitAt(value, last + 1);
    constexpr int kErrorBit = 31 + 260;  // the bit of weight 2^-260
    bool nearMidpoint = true;
    for (int b = last + 2; b <= kErrorBit && nearMidpoint; ++b)
        nearMidpoint = bitAt(value, b) != half;
    q += static_cast<std::uint64_t>(half);  // q ≤ 2^53: exact as a double
    result = scaleExactly(static_cast<double>(q), scale - gridBits);
    return !nearMidpoint;
}
