/* The time-domain method of the audio step: decode, then join the unit to
 * the end of the buffer (the arithmetic is in concat_dsp.cpp). */
#include <math.h>
#include <string.h>

#include "src/audio/concat_private.h"
#include "src/audio/trans_marks.h"

namespace {

/* Decoded source sample i (index into the decode buffer); 0 outside it. */
struct Source {
  const int16_t *wav;
  int32_t size;
  int32_t operator()(int64_t i) const { return (wav && i >= 0 && i < size) ? wav[i] : 0; }
};

double hann(double N, double i) { return 0.5 + 0.5 * cos(6.283185307179586 * i / N); }

}  // namespace

extern "C" {

int _add_audio2(KLMR_spurt *spurt, KLMR_audmgr *audmgr, KLMR_abuf *abuf, const char *recording,
                KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur, int contiguous, int32_t run_end,
                int32_t pad, int position, KLMR_audmgr_join *join) {
  int32_t rate = audmgr->srate > 0 ? audmgr->srate : 1;
  if (pad < 0) pad = 0;
  if (cur->len < 0) {
    cur->len = 0;
    cur->len1 = 0;
  }
  /* The decode: the unit and the rest of its run, unless a contiguous unit
   * finds its samples in the decode of its run.  One that reaches past
   * that decode decodes its run again from the run's first sample: a
   * decode from the same first sample gives the same samples however far
   * it runs, so the output does not depend on how much of the run was
   * known when its first unit was rendered. */
  KLMR_abuf *dec = spurt->decbuf;
  auto covers = [&](int64_t from, int64_t to) {
    int64_t R = spurt->dec_offset;
    return dec && dec->wav && from - R >= 0 && to - R <= dec->wav_sz;
  };
  if (!contiguous || !covers(cur->start, cur->end)) {
    int32_t first = cur->start;
    if (contiguous && spurt->dec_first >= 0 && spurt->dec_first < cur->start) first = spurt->dec_first;
    int32_t upto = run_end > cur->end ? run_end : cur->end;
    if (!_audmgr_get_partialspt(spurt, audmgr, dec, recording, (int32_t)strlen(recording),
                                first, upto - first)) {
      /* An unknown recording contributes nothing audible. */
      KLMR_abuf_clear(dec);
      spurt->dec_offset = 0;
    }
  }
  Source src{dec ? dec->wav : NULL, dec ? dec->wav_sz : 0};
  int64_t base = (int64_t)cur->start - spurt->dec_offset; /* decode index of the unit start */
  /* Decoded samples just before the unit start: none when the start lies
   * outside the decode (before it, or past its end: a row whose source
   * starts beyond its recording), so overlaps reach only decoded samples. */
  int64_t before = (src.wav && base >= 0 && base <= src.size) ? base : 0;

  int32_t W0 = abuf->wav_sz;
  if (position != KLMR_UNIT_FIRST && join->type == KLMR_JOIN_PSYNC) {
    /* The warps need the whole previous unit in the buffer and the current
     * unit's last period in the decode; else overlap-add. */
    int64_t wz = (int64_t)((double)W0 + ((double)join->prev_z - (double)join->prev_w));
    if ((int32_t)join->prev_w > W0 || cur->pre_gap > before || join->overlap > wz) {
      int32_t n = rate / 2000;
      _audmgr_set_ola(join, n, 0, 0);
    }
  }
  if (join->type == KLMR_JOIN_OLA || join->type == KLMR_JOIN_OLA_CORR) {
    /* Overlaps and the correlation reach stay within the decoded source
     * and the buffer; an overlap of one sample is none. */
    int64_t n = join->overlap;
    if (n > before) n = before;
    if (n > W0) n = W0;
    if (n <= 1) n = 0;
    int64_t r = join->range;
    if (r > 2 * ((int64_t)W0 - n)) r = 2 * ((int64_t)W0 - n);
    if (r < 0) r = 0;
    join->overlap = join->fade_out = join->fade_in = (int32_t)n;
    join->range = (int32_t)r;
  }

  int64_t m = join->type == KLMR_JOIN_PSYNC
                  ? (int64_t)pad + (int64_t)(join->prev_z - join->prev_w + join->cur_z) + 5
                  : (int64_t)pad + cur->len;
  if (m < 0) m = 0;
  if ((int64_t)W0 + m > INT32_MAX || !KLMR_abuf_wav_extend(abuf, (int32_t)m)) return 0;
  int16_t *buf = abuf->wav;
  int64_t limit = (int64_t)W0 + m; /* nothing is written from here on */

  if (position == KLMR_UNIT_FIRST && pad > 0) {
    memset(buf + abuf->wav_sz, 0, sizeof(int16_t) * (size_t)pad);
    abuf->wav_sz += pad;
  }
  int32_t unit_first = abuf->wav_sz; /* buffer index of the unit's first sample */

  if (position != KLMR_UNIT_FIRST && join->type == KLMR_JOIN_OLA_CORR) {
    /* Align the buffer's end with the source samples that the overlap-add
     * then adds: the buffer ends k samples earlier, the previous unit's
     * second half is k samples shorter. */
    int32_t k = 0;
    if (join->overlap > 1 && join->overlap <= before) /* src.wav + base is then in the decode */
      k = _audmgr_best_lag(src.wav + base, buf + W0, join->overlap, join->range);
    abuf->wav_sz = W0 + k;
    prev->len += k;
    prev->dur2 += (float)k / (float)rate;
    unit_first = abuf->wav_sz;
  }

  if (position != KLMR_UNIT_FIRST && join->type == KLMR_JOIN_PSYNC) {
    abuf->wav_sz = _audmgr_warp_prev(buf, W0, join);
    _audmgr_fade_out(buf, abuf->wav_sz, join->fade_out);
    int32_t D = join->overlap;
    int32_t at = abuf->wav_sz - D;
    int64_t outputs = _audmgr_add_psync(buf, at, src.wav, src.size, base - cur->pre_gap, join, limit - at);
    abuf->wav_sz = (int32_t)(at + outputs);
    unit_first = at + join->fade_in;
    prev->len = (int32_t)join->prev_z;
    prev->len1 = join->prev_wmid;
    prev->dur1 = (float)join->prev_wmid / (float)rate;
    prev->dur2 = (float)(prev->len - join->prev_wmid) / (float)rate;
    /* The current unit counts from the end of the warped previous one
     * (D samples before the last output written over it): its first half
     * runs from there to its warped mid, and its durations are those of
     * the samples it adds, so the transcription meets the audio. */
    cur->len = (int32_t)(outputs - D);
    cur->len1 = join->fade_in + join->cur_wmid - D;
    if (cur->len1 > cur->len) cur->len1 = cur->len;
    if (cur->len1 < 0) cur->len1 = 0;
    cur->dur1 = (float)cur->len1 / (float)rate;
    cur->dur2 = (float)(cur->len - cur->len1) / (float)rate;
  } else {
    _audmgr_fade_out(buf, abuf->wav_sz, join->fade_out);
    int32_t o = join->overlap, f = join->fade_in > 1 ? join->fade_in : 0;
    int32_t at = abuf->wav_sz - o;
    int64_t total = (int64_t)cur->len + o;
    if (at + total > limit) total = limit - at;
    for (int64_t i = 0; i < total; i++) {
      int32_t s = src(base - f + i);
      int16_t *p = &buf[at + i];
      if (i < f)
        *p = _audmgr_sat16((double)*p + (double)s * hann(2.0 * f - 2.0, (double)(i - f)));
      else
        *p = (int16_t)s;
    }
    abuf->wav_sz = (int32_t)(at + total);
  }

  if (position == KLMR_UNIT_LAST) {
    int32_t room = (int32_t)(limit - abuf->wav_sz);
    int32_t zeros = pad < room ? pad : room;
    if (zeros > 0) {
      memset(buf + abuf->wav_sz, 0, sizeof(int16_t) * (size_t)zeros);
      abuf->wav_sz += zeros;
    }
    /* The last unit's second half fades out linearly, to 1/m. */
    int32_t mlen = cur->len - cur->len1;
    int64_t from = (int64_t)abuf->wav_sz - zeros - mlen;
    if (from < 0) {
      mlen += (int32_t)from;
      from = 0;
    }
    for (int32_t i = 0; i < mlen; i++) {
      int16_t *p = &buf[from + i];
      *p = _audmgr_sat16((double)*p * (double)(mlen - i) / (double)mlen);
    }
  }
  if (position == KLMR_UNIT_FIRST) {
    /* The first unit's first half fades in linearly, from 0. */
    int32_t mlen = cur->len1;
    if (mlen > abuf->wav_sz - unit_first) mlen = abuf->wav_sz - unit_first;
    for (int32_t i = 0; i < mlen; i++) {
      int16_t *p = &buf[unit_first + i];
      *p = _audmgr_sat16((double)*p * (double)i / (double)mlen);
    }
  }
  return 1;
}

int _dump_audio(KLMR_spurt *spurt, int j, KLMR_audmgr *audmgr, KLMR_abuf *abuf,
                const char *recording, KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur,
                int contiguous, int32_t run_end, int32_t pad, int position,
                KLMR_audmgr_join *join) {
  int ok = _add_audio2(spurt, audmgr, abuf, recording, prev, cur, contiguous, run_end, pad,
                       position, join);
  _dump_unit(spurt, j, audmgr->srate, spurt->decbuf, recording, cur->start - spurt->dec_offset,
             cur->start, cur->mid, cur->end, cur->pre_pm, cur->post_pm, pad, position, join->type);
  return ok;
}

}  // extern "C"
