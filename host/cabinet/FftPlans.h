// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FFTW plans for one transform size: a real-to-complex and a complex-to-real transform of n
// doubles with the spectrum split into real and imaginary arrays of n/2 + 1. Plans are made with
// FFTW_ESTIMATE only (a measured plan depends on timing, so its bits would change from run to run)
// and made and destroyed under one process-wide mutex, since FFTW's planner is not thread-safe.
// Executing them (forward, inverse) is thread-safe and allocates nothing; the arrays given must be
// aligned as fftw_malloc aligns them.

class FftPlans {
public:
    explicit FftPlans(int n);
    ~FftPlans();
    FftPlans(const FftPlans&) = delete;
    FftPlans& operator=(const FftPlans&) = delete;

    int size() const { return n_; }

    // time (n) -> re, im (n/2 + 1 each), unnormalised.
    void forward(double* time, double* re, double* im) const;
    // re, im -> time, unnormalised (n times the inverse); re and im are overwritten.
    void inverse(double* re, double* im, double* time) const;

private:
    int n_;
    void* forwardPlan_;
    void* inversePlan_;
};
