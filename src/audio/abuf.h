/*
 * Audio buffer: 16-bit mono samples at one sample rate, a transcription of
 * phones, words and marks (times in seconds), one prosody-modification
 * request record per phone entry, and the capture arrays a codec decoder in
 * capture mode fills with parameters instead of samples.
 */
#ifndef TESSALINE_SRC_ABUF_H
#define TESSALINE_SRC_ABUF_H

#include <stdint.h>

#include "toolkit/floatarray.h"
#include "toolkit/intarray.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Transcription entry types. */
#define KLMR_ABUF_PHONE 0
#define KLMR_ABUF_WORD 1
#define KLMR_ABUF_MARK 2

/* Request record status values. */
#define KLMR_ABUF_DSPREQ_NONE 0
#define KLMR_ABUF_DSPREQ_PENDING 1
#define KLMR_ABUF_DSPREQ_DONE 2

/* Per-phone prosody-modification request: 17 four-byte fields. */
typedef struct KLMR_abuf_dspreq {
    int32_t status;      /*  0: 0 no request, 1 pending, 2 done */
    float mod_mid;       /*  1: mid time after modification, seconds */
    int32_t reserved[4]; /*  2-5: always 0 */
    float start;         /*  6: start time, seconds */
    float mid;           /*  7: mid time, seconds */
    float end;           /*  8: end time, seconds */
    float unit_dur;      /*  9: duration of the selected unit, seconds */
    float unit_f0_1;     /* 10: F0 of the selected unit, first half, Hz */
    float unit_f0_2;     /* 11: F0 of the selected unit, second half, Hz */
    float unit_energy;   /* 12: energy of the selected unit */
    float dur_mult;      /* 13: duration (tempo) multiplier, 0 = unchanged */
    float f0_mult_1;     /* 14: F0 multiplier, first half, 0 = unchanged */
    float f0_mult_2;     /* 15: F0 multiplier, second half, 0 = unchanged */
    float amp_mult;      /* 16: amplitude multiplier, 0 = unchanged */
} KLMR_abuf_dspreq;

/* One transcription entry. */
typedef struct KLMR_abuf_trans {
    char *name;                /* name without suffix (phones), word or mark text */
    int32_t type;              /* 0 phone, 1 word, 2 mark */
    float start;               /* seconds, never below 0 */
    float end;                 /* seconds */
    KLMR_abuf_dspreq *dspreq;  /* phones: the entry's request record; else NULL */
    char *fullname;            /* phones with a 2-character suffix: the name with
                                  it (in the pool); else NULL */
} KLMR_abuf_trans;

typedef struct KLMR_abuf {
    int32_t wav_sz;     /* samples held */
    int32_t wav_done;   /* samples at the front reported ready for output */
    int32_t wav_alloc;  /* samples allocated; 0 = borrowed array, never freed */
    int32_t wav_mk;     /* mark position in samples */
    int32_t srate;      /* sample rate, Hz */
    int16_t *wav;       /* the samples */

    int32_t pool_sz;    /* string-pool bytes in use */
    int32_t pool_alloc; /* string-pool bytes allocated; 0 = borrowed pool */
    char *pool;         /* entry names, each NUL-terminated */

    int32_t trans_sz;      /* transcription entries */
    int32_t type_sz[4];    /* entries of type 0, 1, 2, 3; type 0 = requests in use */
    int32_t trans_alloc;   /* entries allocated */
    KLMR_abuf_trans *trans;

    int32_t dspreq_alloc;  /* request records allocated */
    KLMR_abuf_dspreq *dspreq;

    KLUX_floatarray *cap_values; /* decoder capture: one vector per (sub)frame */
    int32_t cap_nvalues;         /* length of one capture vector */
    KLUX_intarray *cap_ends;     /* decoder capture: (sub)frame end positions */
    KLUX_floatarray *cap_samples;/* decoder capture: excitation / coefficients */
} KLMR_abuf;

/* Lifecycle and growth. */
KLMR_abuf *KLMR_abuf_new(int32_t srate);
void KLMR_abuf_clear(KLMR_abuf *abuf);
void KLMR_abuf_delete(KLMR_abuf *abuf);
/* Makes room for n more samples; 1, or 0 when memory runs out (buffer unchanged). */
int32_t KLMR_abuf_wav_extend(KLMR_abuf *abuf, int32_t n);
/* Appends one entry; returns the name's length (0 when refused). */
int32_t KLMR_abuf_trans_append(KLMR_abuf *abuf, const char *name, int32_t len,
                               int32_t type, float start, float end, float mid);
KLMR_abuf *KLMR_abuf_append(KLMR_abuf *dst, const KLMR_abuf *src);
KLMR_abuf *KLMR_abuf_copy(const KLMR_abuf *src);
KLMR_abuf *KLMR_abuf_new_pythonstr(const char *bytes, int32_t nbytes, int32_t srate);

/* Accessors. */
int32_t KLMR_abuf_wav_sz(const KLMR_abuf *abuf);
int16_t KLMR_abuf_wav(const KLMR_abuf *abuf, int32_t i);
int32_t KLMR_abuf_wav_srate(const KLMR_abuf *abuf);
int16_t *KLMR_abuf_wav_data(const KLMR_abuf *abuf);
int32_t KLMR_abuf_wav_done(const KLMR_abuf *abuf);
int32_t KLMR_abuf_wav_mk(const KLMR_abuf *abuf);
int32_t KLMR_abuf_trans_sz(const KLMR_abuf *abuf);
KLMR_abuf_trans *KLMR_abuf_get_trans(const KLMR_abuf *abuf, int32_t i);
const char *KLMR_abuf_trans_name(const KLMR_abuf_trans *entry);
int32_t KLMR_abuf_trans_type(const KLMR_abuf_trans *entry);
float KLMR_abuf_trans_start(const KLMR_abuf_trans *entry);
float KLMR_abuf_trans_end(const KLMR_abuf_trans *entry);
char KLMR_abuf_trans_phone_stress(const KLMR_abuf_trans *entry);
int32_t KLMR_abuf_trans_phone_sylval(const KLMR_abuf_trans *entry);

/* Debug listing of the transcription to standard output. */
void TEMP_print_abuf_trans(const KLMR_abuf *abuf);

#ifdef __cplusplus
}
#endif

#endif
