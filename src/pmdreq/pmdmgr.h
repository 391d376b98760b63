/* Prosody-modification requests from signal tags.
 *
 * Every utterance owns one manager.  After feature extraction it reads the
 * utterance's "sig" elements into span records (KLMR_pmdmgr_set_sigtags);
 * after every lattice step's audio step it turns the newly rendered phones'
 * "sig" spans and "usel" forcing attributes into per-phone multipliers of
 * duration (tempo), F0 and amplitude, written into the phones and copied
 * into the request records of their transcription entries in the audio
 * buffer (KLMR_pmdmgr_set_requests), where the modification engine picks
 * them up.
 *
 * A span's duration and F0 factors depend on the whole span (its summed
 * duration, its mean F0), so a span is converted and applied once, in the
 * request step where its last phone has audio; its phones (and everything
 * after them) wait until then.  One call or many give the same requests.
 *
 * Durations are seconds, F0 values Hz; a multiplier of 0 means no change.
 */
#ifndef TESSALINE_SRC_PMDREQ_PMDMGR_H
#define TESSALINE_SRC_PMDREQ_PMDMGR_H

#include <stdint.h>

#include "src/audio/abuf.h"
#include "src/utt/spurt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Value kinds of "f0", "f0range" and contour values, by first character:
 * "+" or "-" Relative (Hz added to the mean), "a" Absolute (Hz), anything
 * else a Multiplier. */
enum { KLMR_PMD_MULTIPLIER = 0, KLMR_PMD_RELATIVE = 1, KLMR_PMD_ABSOLUTE = 2 };

/* Most "sig" elements open at once; a further one is ignored. */
#define KLMR_PMD_MAX_OPEN 10

/* One "sig" element's span and values. */
typedef struct KLMR_pmdmgr_sigtag {
  int32_t first;       /* the span's first phone */
  int32_t last;        /* its last phone; 0 until it closes */
  int32_t f0_kind;     /* KLMR_PMD_* of "f0" */
  int32_t f0range_kind;/* KLMR_PMD_* of "f0range" */
  int32_t no_points;   /* contour points of this span */
  int32_t first_point; /* index of its first point in the manager's arrays */
  float amplitude;     /* gain, 0 = absent */
  float f0;            /* the f0 factor once converted (raw value until then) */
  float f0range;       /* the F0-range factor once converted (raw until then) */
  float duration;      /* the tempo factor once converted (raw seconds until then) */
  float rate;          /* tempo factor */
  float mean_f0;       /* mean of the counted selected-unit F0 values */
  float max_f0;
  float min_f0;
  float sum_dur;       /* summed selected-unit durations of the span (seconds) */
  int32_t no_f0;       /* F0 values counted */
  int32_t range_first; /* first phone of the span handled by the last call */
  int32_t range_last;  /* last phone of the span handled by the last call */
  /* Beyond the span record proper: */
  float raw_f0;        /* "f0" as read */
  float raw_f0range;   /* "f0range" as read */
  float raw_duration;  /* "duration" as read, seconds */
  int32_t element;     /* index of the "sig" element that opened the span */
  int32_t closed;      /* 1 once its end tag was read */
  int32_t applied;     /* 1 once its requests were made */
  int32_t contour_off; /* 1 when a contour value cannot be converted (mean F0 0): no contour */
} KLMR_pmdmgr_sigtag;

/* The per-utterance manager. */
typedef struct KLMR_pmdmgr {
  int32_t no_sigtags;
  int32_t sigtag_cap;  /* grows by 2 */
  KLMR_pmdmgr_sigtag *sigtags;
  int32_t no_points;
  int32_t point_cap;   /* grows by 4; capacity of all four point arrays */
  int32_t *point_pos;  /* half-phone index from the span's first phone */
  int32_t *point_kind; /* KLMR_PMD_* */
  float *point_val;    /* the value as read */
  float *point_factor; /* the converted factor (Multiplier values as read) */
} KLMR_pmdmgr;

/* A new manager, all fields zero, no arrays; NULL when memory runs out. */
KLMR_pmdmgr *KLMR_pmdmgr_new(void);
/* Frees the manager and its arrays (NULL allowed). */
void KLMR_pmdmgr_delete(KLMR_pmdmgr *manager);

/* Reads the utterance's "sig" elements into its manager.  1, or 0 without
 * a voice (logged, error flag set). */
int KLMR_pmdmgr_set_sigtags(KLMR_spurt *spurt);

/* The request step after lattice step t's audio step: handles the phones
 * newly complete at column t whose spans have all their audio.  1 when
 * the step ran (also when nothing was new), else 0. */
int KLMR_pmdmgr_set_requests(KLMR_spurt *spurt, int t, KLMR_abuf *abuf);

/* The same work for all phones at once (an utterance rendered by an
 * outside engine): no column states, entries from the buffer's first
 * phone entry.  1, or 0 without utterance or voice. */
int KLMR_pmdmgr_set_requests_hts(KLMR_spurt *spurt, KLMR_abuf *abuf);

/* Requests for a prerecorded library clip: every span's rate and amplitude
 * (within the limits) go to the clip's own phone entries, those appended
 * since this utterance's audio began. */
void KLMR_pmod_set_library(KLMR_spurt *spurt, KLMR_abuf *abuf);

/* Debug listings to standard output. */
void TEMP_print_pmdmgr(KLMR_spurt *spurt);
void TEMP_print_pmod(KLMR_spurt *spurt);

#ifdef __cplusplus
}
#endif

#endif
