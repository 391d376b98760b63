// Real FFT over FFTW3: one plan per configuration, on the configuration's
// own aligned arrays, so that callers may pass any arrays.
#include "pmod/fft.h"

#include <stdio.h>
#include <string.h>

#include <fftw3.h>

// The plan is tied to the addresses of these two arrays, so both must live as long as it does.
// Each transform copies through them, so one configuration cannot serve two calls at the same
// time.
struct pkiss_fftr_state {
    int n;
    int inverse;
    double *real;          // n values
    fftw_complex *bins;    // n/2 + 1 bins
    fftw_plan plan;
};

pkiss_fftr_cfg pkiss_fftr_alloc(int n, int inverse, void *, void *) {
    if (n <= 0 || (n & 1)) {
        fprintf(stderr, "Real FFT optimization must be even.\n");
        return nullptr;
    }
    // The parentheses zero the members, so plan stays null if an array allocation fails and the
    // single check below catches both kinds of failure.
    pkiss_fftr_state *st = new pkiss_fftr_state();
    st->n = n;
    st->inverse = inverse;
    st->real = fftw_alloc_real((size_t)n);
    st->bins = fftw_alloc_complex((size_t)n / 2 + 1);
    if (st->real && st->bins) {
        // FFTW_ESTIMATE picks a plan without timing trial transforms, which keeps setup cheap.
        st->plan = inverse
                       ? fftw_plan_dft_c2r_1d(n, st->bins, st->real, FFTW_ESTIMATE)
                       : fftw_plan_dft_r2c_1d(n, st->real, st->bins, FFTW_ESTIMATE);
    }
    if (!st->plan) {
        pkiss_fftr_free(st);
        return nullptr;
    }
    return st;
}

void pkiss_fftr(pkiss_fftr_cfg st, const double *timedata, pkiss_fft_cpx *freqdata) {
    // A configuration of the other direction is ignored, leaving the caller's output untouched.
    if (!st || st->inverse) return;
    memcpy(st->real, timedata, sizeof(double) * (size_t)st->n);
    fftw_execute(st->plan);
    // Real input has conjugate-symmetric bins, so n = 8 needs only bins 0 to 4.
    for (int k = 0; k <= st->n / 2; k++) {
        freqdata[k].r = st->bins[k][0];
        freqdata[k].i = st->bins[k][1];
    }
}

void pkiss_fftri(pkiss_fftr_cfg st, const pkiss_fft_cpx *freqdata, double *timedata) {
    if (!st || !st->inverse) return;
    for (int k = 0; k <= st->n / 2; k++) {
        st->bins[k][0] = freqdata[k].r;
        st->bins[k][1] = freqdata[k].i;
    }
    // A complex-to-real plan overwrites its input; the bins are ours.
    fftw_execute(st->plan);
    memcpy(timedata, st->real, sizeof(double) * (size_t)st->n);
}

void pkiss_fftr_free(pkiss_fftr_cfg st) {
    if (!st) return;
    // The plan is null when pkiss_fftr_alloc gives up on a half-built configuration.
    if (st->plan) fftw_destroy_plan(st->plan);
    fftw_free(st->real);
    fftw_free(st->bins);
    delete st;
}
