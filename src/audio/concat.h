/*
 * Unit concatenation: the audio step that turns the lattice's fixed
 * nominees into samples and transcription in an audio buffer.
 *
 * For every lattice column whose nominee is fixed and not yet rendered the
 * step decodes the unit's stretch of its recording, joins it to the end of
 * the buffer (pitch-synchronous warp, fixed or correlation-aligned
 * overlap-add, or a plain copy for contiguous units), appends the
 * transcription of what the unit completes and writes the selected unit's
 * duration, F0 and energy back into the utterance's phone.
 */
#ifndef TESSALINE_SRC_AUDIO_CONCAT_H
#define TESSALINE_SRC_AUDIO_CONCAT_H

#include <stdint.h>

#include "src/audio/abuf.h"
#include "src/utt/spurt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Number of LSF values per unit end. */
#define KLMR_AUDMGR_NLSF 12

/* One unit of the path, built from its nominee's token row.  Sample
 * positions are samples of the unit's recording at the store's rate;
 * durations are seconds. */
typedef struct KLMR_audmgr_tkctx {
  const char *recording; /* "sptid" text; "" for the context before the first unit */
  int32_t start, mid, end;
  int32_t pre_pm, post_pm; /* pitchmarks around the unit, 0 = none */
  int32_t pre_gap;         /* start - pre_pm, 0 when unvoiced */
  int32_t post_gap;        /* end - post_pm, 0 when unvoiced */
  int32_t len;             /* end - start */
  int32_t len1;            /* mid - start: the first half */
  float dur1, dur2;        /* first- and second-half durations, seconds */
  float f0_1, f0_2;        /* F0 of the two halves, Hz */
  float energy;
  float lsf_start[KLMR_AUDMGR_NLSF]; /* radians */
  float lsf_end[KLMR_AUDMGR_NLSF];   /* radians */
} KLMR_audmgr_tkctx;

/* Join types. */
#define KLMR_JOIN_NONE 0
#define KLMR_JOIN_PSYNC 1
#define KLMR_JOIN_OLA 3
#define KLMR_JOIN_OLA_CORR 4

/* How one unit is joined to the audio before it.  For overlap joins
 * (types 3 and 4) only type, overlap, range and the two fade lengths are
 * used; the warp fields belong to pitch-synchronous joins (type 1), where
 * the previous unit is stretched from 1 to prev_e at its end and the
 * current one from cur_k at its pre pitchmark back to 1. */
typedef struct KLMR_audmgr_join {
  int32_t type;
  int32_t overlap;      /* samples; type 1: int(D), D = (a + b) / 2 */
  int32_t range;        /* correlation search range, samples (type 4) */
  float prev_w;         /* previous unit's length */
  float prev_z;         /* its warped length */
  float prev_s;         /* start stretch (1) */
  float prev_e;         /* end stretch */
  float prev_slope;     /* (E - 1) / w */
  int32_t prev_wmid;    /* warped first-half length */
  int32_t fade_out;     /* samples */
  float b_d;            /* b / D */
  float cur_j;          /* a + current length */
  float cur_z;          /* current warped length */
  float cur_k;          /* start stretch */
  float cur_e;          /* end stretch (1) */
  float cur_slope;      /* (1 - K) / J */
  int32_t cur_wmid;     /* warped mid, counted from the join point */
  int32_t fade_in;      /* samples */
  float a_d;            /* a / D */
} KLMR_audmgr_join;

/* The audio step for lattice column t: renders every fixed column after the
 * last rendered one (up to t) into abuf.  1 when columns were rendered or
 * the utterance was rendered otherwise (silence, library clip), else 0. */
int KLMR_audmgr_fill_abuf(KLMR_spurt *spurt, int t, KLMR_abuf *abuf);

/* Fades the utterance's first unit in (position 0: its first-half samples,
 * from track sample count - the unit's length, times i / m) or its last unit
 * out (position 2: the m = length - first-half samples before the pad, times
 * (m - i) / m) in the track's samples; other positions, and ranges outside
 * the samples, change nothing.  join is not read. */
void KLMR_track_ramp_silence(int position, KLMR_audmgr_tkctx *ctx, KLMR_audmgr_join *join, int32_t pad,
                             KLMR_track *track);

/* Where this utterance's audio begins in the buffer: the index of its first
 * transcription entry and its first sample, recorded when column 0 is
 * rendered (a silent utterance and a library clip record it too).  1 when
 * recorded since the utterance was last cleared, else 0 (outputs -1). */
int KLMR_audmgr_spurt_begin(const KLMR_spurt *spurt, int32_t *trans_first, int32_t *wav_first);

#ifdef __cplusplus
}
#endif

#endif
