// Double-precision real FFT used by the envelope filter.  Internal to the
// modification engine (nothing here leaves the library).
//
// Transforms are unnormalised: an inverse after a forward transform of size
// n gives the input times n.
#ifndef TESSALINE_PMOD_FFT_H
#define TESSALINE_PMOD_FFT_H

struct pkiss_fft_cpx {
    double r;
    double i;
};

typedef struct pkiss_fftr_state *pkiss_fftr_cfg;

// A configuration for real transforms of size n (forward when inverse is 0).
// The two trailing arguments are unused and must be NULL.  An odd or
// non-positive n is refused: a message on standard error and NULL.
pkiss_fftr_cfg pkiss_fftr_alloc(int n, int inverse, void *mem, void *lenmem);
// Forward: n real values to n/2 + 1 complex bins.
void pkiss_fftr(pkiss_fftr_cfg cfg, const double *timedata, pkiss_fft_cpx *freqdata);
// Inverse: n/2 + 1 complex bins to n real values, not normalised.
void pkiss_fftri(pkiss_fftr_cfg cfg, const pkiss_fft_cpx *freqdata, double *timedata);
// Frees a configuration (NULL is allowed).
void pkiss_fftr_free(pkiss_fftr_cfg cfg);

#endif
