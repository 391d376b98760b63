/* Prosody prediction: duration, start/end time, two F0 targets and a log
 * energy target per phone.
 *
 * Explicit "usel" attributes ("dur_tgt" seconds, "f0_tgt" Hz pairs per
 * phone, "nrg_tgt" energy) win; the rest comes from the voice's raw prosody
 * model (136 floats, slots below), its average phone durations and its
 * unit-type energy statistics.  F0 follows either a start-to-end line or a
 * contour of up to 11 points per utterance class, plus a rise-fall accent
 * on stressed syllables. */
#ifndef TESSALINE_SRC_PROSODY_H
#define TESSALINE_SRC_PROSODY_H

#include "src/utt/spurt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Slots of the raw prosody model (KLMR_get_raw_pros). */
#define KLMR_PROS_F0_START_LONG 25  /* start F0, utterances of 12 phones or more */
#define KLMR_PROS_F0_START_SHORT 26 /* start F0, fewer than 12 phones */
#define KLMR_PROS_F0_END_LL 27      /* end F0 when the post break type is 4 ("L-L") */
#define KLMR_PROS_F0_END 28         /* end F0 otherwise */
#define KLMR_PROS_F0_FINAL_WEIGHT 29 /* final-F0 weight (lattice rules) */
#define KLMR_PROS_ACCENT_RISE 30    /* Hz */
#define KLMR_PROS_ACCENT_FALL 31    /* Hz */
#define KLMR_PROS_DUR_PAUSE 32      /* seconds, phone id 0 */
#define KLMR_PROS_DUR_FINAL 33      /* factor for the last syllable's phones */
#define KLMR_PROS_DUR_OTHER 34      /* factor for all other phones */
#define KLMR_PROS_CONTOUR_POINTS 45 /* int32 bits: points per class, 0 = line mode */
#define KLMR_PROS_CONTOUR_BASE 46   /* point k of class u: 46 + 22u + 2k (pos), +1 (F0) */
#define KLMR_PROS_CONTOUR_MAX 11    /* points per class */
#define KLMR_PROS_CONTOUR_CLASSES 4
#define KLMR_PROS_LONG_PHONES 12    /* utterances this long use the "long" values */
#define KLMR_PROS_BREAK_LL 4        /* post break type of the end tone "L-L" */

/* The prosody step: requires status KLMR_SPURT_SYL_END, leaves
 * KLMR_SPURT_PROS_END.  Refusals log and set the error type. */
void KLMR_pros_raw(KLMR_spurt *spurt);
/* n = phones + 2: phone i's duration := dur[i + 1]; 1.  Else 0, nothing changes. */
int KLMR_merge_prosody_dur(KLMR_spurt *spurt, const float *dur, int n);
/* Likewise for the two F0 targets. */
int KLMR_merge_prosody_f0(KLMR_spurt *spurt, const float *f0a, const float *f0b, int n);
/* Sets contour point k of class u to (pos, value), k chosen from pos;
 * nothing in line mode or for u outside 0-3.  model: the 136-float model. */
void KLMR_modify_prosody_f0curve(float *model, int u, float pos, float value);

#ifdef __cplusplus
}
#endif

#endif
