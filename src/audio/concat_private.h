/* Internals of the audio step shared with the transcription, dump and
 * track-method sources.  Library-internal: nothing here is exported. */
#ifndef TESSALINE_SRC_AUDIO_CONCAT_PRIVATE_H
#define TESSALINE_SRC_AUDIO_CONCAT_PRIVATE_H

#include <stdint.h>

#include "src/audio/abuf.h"
#include "src/audio/audmgr.h"
#include "src/audio/concat.h"
#include "src/utt/spurt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Unit positions in the utterance. */
#define KLMR_UNIT_FIRST 0
#define KLMR_UNIT_MIDDLE 1
#define KLMR_UNIT_LAST 2

/* Overlap n (samples) and correlation range r (samples) of the control
 * block at a rate: a fixed rate / 2000 with no search when the overlap time
 * is 0. */
void _audmgr_overlap_range(const KLMR_dspctrl *ctrl, int32_t rate, int32_t *n, int32_t *r);

/* The join decision for the current unit (join zeroed first): type 0 for
 * the first unit (j = 0), a contiguous unit or a join mode other than 0
 * and 2; pitch-synchronous for join mode 0 with both pitchmark gaps
 * non-zero and below rate / 50; else overlap-add of n samples (fixed when
 * the overlap time is 0, correlation-aligned within r samples otherwise),
 * n and r cut to the samples before the unit's start.  rate > 0. */
void _audmgr_join_decide(const KLMR_dspctrl *ctrl, int32_t rate, int j, int contiguous,
                         const KLMR_audmgr_tkctx *prev, const KLMR_audmgr_tkctx *cur,
                         KLMR_audmgr_join *join);

/* The time-domain method: decodes the unit's stretch (unless contiguous and
 * already decoded) into the utterance's decode buffer and joins it to the
 * end of abuf as the join record says, with pad zeros before the first /
 * after the last unit and the linear fades of the utterance's ends.
 * Rewrites prev and cur where a join changes their lengths.  Samples
 * saturate to 16 bits.  1, or 0 when room for the samples could not be
 * made (abuf unchanged then). */
int _add_audio2(KLMR_spurt *spurt, KLMR_audmgr *audmgr, KLMR_abuf *abuf, const char *recording,
                KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur, int contiguous, int32_t run_end,
                int32_t pad, int position, KLMR_audmgr_join *join);

/* The track methods (same arguments and result as _add_audio2): 1 excitation
 * and LSPs rendered at the last unit, 2 LSPs smoothed and rendered unit by
 * unit, 3 CELT band-domain smoothing, 4 (_add_audio_wave) pitch-synchronous
 * wave tracks.  Each advances the buffer's count by what the unit adds
 * (zeroed placeholders from the utterance's start) and writes the rendered
 * audio over them at the last unit. */
int _add_audio3(KLMR_spurt *spurt, KLMR_audmgr *audmgr, KLMR_abuf *abuf, const char *recording,
                KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur, int contiguous, int32_t run_end,
                int32_t pad, int position, KLMR_audmgr_join *join);
int _add_audio4(KLMR_spurt *spurt, KLMR_audmgr *audmgr, KLMR_abuf *abuf, const char *recording,
                KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur, int contiguous, int32_t run_end,
                int32_t pad, int position, KLMR_audmgr_join *join);
int _add_audio5(KLMR_spurt *spurt, KLMR_audmgr *audmgr, KLMR_abuf *abuf, const char *recording,
                KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur, int contiguous, int32_t run_end,
                int32_t pad, int position, KLMR_audmgr_join *join);
int _add_audio_wave(KLMR_spurt *spurt, KLMR_audmgr *audmgr, KLMR_abuf *abuf, const char *recording,
                    KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur, int contiguous, int32_t run_end,
                    int32_t pad, int position, KLMR_audmgr_join *join);

/* The print path (control block's debug-print flag): prints the unit's
 * positions to standard output and joins it in the time domain, resampling
 * the previous unit's last period for pitch-synchronous joins (the previous
 * context's second half takes its new length; nothing else changes).  1, or 0 when room could not be made. */
int _print_audio(KLMR_spurt *spurt, KLMR_audmgr *audmgr, KLMR_abuf *abuf, const char *recording,
                 KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur, int contiguous, int32_t run_end,
                 int32_t pad, int position, KLMR_audmgr_join *join);

/* _add_audio2, then the unit's line and decoded stretch into the dump
 * directory. */
int _dump_audio(KLMR_spurt *spurt, int j, KLMR_audmgr *audmgr, KLMR_abuf *abuf,
                const char *recording, KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur,
                int contiguous, int32_t run_end, int32_t pad, int position,
                KLMR_audmgr_join *join);

/* Best lag k in [-(r/2), 0] for overlapping n source samples that end just
 * before src (src[-n .. -1]) with the buffer samples ending at out + k
 * (out[k - n .. k - 1]): the first lag with the highest windowed product
 * sum.  0 for n <= 1 or r <= 1.  The caller keeps every index within its
 * arrays. */
int32_t _audmgr_best_lag(const int16_t *src, const int16_t *out, int32_t n, int32_t r);

/* Overlap-add join record: type 3 (4 when correlate), overlap and both
 * fades n, range r. */
void _audmgr_set_ola(KLMR_audmgr_join *join, int32_t n, int32_t r, int correlate);

/* Multiplies the last L of size samples by the falling half of a Hanning
 * window of 2L - 2; L <= 1 is no fade. */
void _audmgr_fade_out(int16_t *buf, int32_t size, int32_t L);

/* Pitch-synchronous warp of the previous unit, the last prev_w samples
 * before W0, in place (the buffer must hold W0 + prev_z - prev_w samples):
 * stretch rising from 1 to prev_e.  Returns the new sample count. */
int32_t _audmgr_warp_prev(int16_t *buf, int32_t W0, const KLMR_audmgr_join *join);

/* Adds the current unit of a pitch-synchronous join at buffer index at:
 * source read from src[base] (its pre pitchmark; reads outside
 * [0, src_size) give 0), stretch falling from cur_k to 1, the first
 * fade_in outputs added under a rising Hanning fade, the rest stored.
 * Writes at most cap outputs; returns how many it wrote. */
int64_t _audmgr_add_psync(int16_t *buf, int32_t at, const int16_t *src, int32_t src_size,
                          int64_t base, const KLMR_audmgr_join *join, int64_t cap);

/* 16-bit samples of the track methods' rendered waves, all saturated:
 * nearest with ties to even (wave tracks), v + 0.5 truncated toward zero
 * (LSP tracks), lrint(v * 32768) of a +-1 value (CELT tracks). */
int16_t _audmgr_wave16_nearest(float v);
int16_t _audmgr_wave16_half_up(float v);
int16_t _audmgr_wave16_celt(float v);

/* 16-bit sample of a computed value: truncated toward zero, saturated. */
int16_t _audmgr_sat16(double x);

#ifdef __cplusplus
}
#endif

#endif
