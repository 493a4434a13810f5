// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/cabinet/FftPlans.h"

#include "host/cabinet/FftBuffer.h"

#include <fftw3.h>

#include <mutex>
#include <new>

namespace {

// Builds a forward and an inverse FFTW plan for one size n, then runs them on whatever arrays the
// caller passes. One mutex, shared by all instances, covers making and destroying the plans;
// forward and inverse take no lock.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace

FftPlans::FftPlans(int n) : n_(n)
{
    // Planning with FFTW_ESTIMATE leaves the arrays alone; these only give the plans their alignment.
    FftBuffer time(static_cast<std::size_t>(n));
    // A real transform of n points has n / 2 + 1 distinct bins: 256 points give 129.
    FftBuffer re(static_cast<std::size_t>(n / 2 + 1));
    FftBuffer im(static_cast<std::size_t>(n / 2 + 1));
    fftw_iodim dim;
    dim.n = n;
    dim.is = 1;
    dim.os = 1;
    std::lock_guard<std::mutex> lock(plannerMutex());
    forwardPlan_ = fftw_plan_guru_split_dft_r2c(1, &dim, 0, nullptr, time.data(), re.data(), im.data(), FFTW_ESTIMATE);
    inversePlan_ = fftw_plan_guru_split_dft_c2r(1, &dim, 0, nullptr, re.data(), im.data(), time.data(),
                                                FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    if (forwardPlan_ == nullptr || inversePlan_ == nullptr)
        throw std::bad_alloc();
}

FftPlans::~FftPlans()
{
    std::lock_guard<std::mutex> lock(plannerMutex());
    fftw_destroy_plan(static_cast<fftw_plan>(forwardPlan_));
    fftw_destroy_plan(static_cast<fftw_plan>(inversePlan_));
}

void FftPlans::forward(double* time, double* re, double* im) const
{
    // The new-array call works on the arguments; the arrays used for planning were freed when the
    // constructor returned.
    fftw_execute_split_dft_r2c(static_cast<fftw_plan>(forwardPlan_), time, re, im);
}

void FftPlans::inverse(double* re, double* im, double* time) const
{
    fftw_execute_split_dft_c2r(static_cast<fftw_plan>(inversePlan_), re, im, time);
}
