/* The print path of the audio step: a second time-domain joiner that
 * prints each unit's positions and joins it by resampling the previous
 * unit's last period (pitch-synchronous joins) or a short fixed crossfade.
 * The contexts keep their lengths, except the previous unit's second half,
 * which takes the resampled period's length. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "src/audio/concat_private.h"
#include "toolkit/c_locale.h"

namespace {

double hann(double N, double i) { return 0.5 + 0.5 * cos(6.283185307179586 * i / N); }

/* Recording sample at decode index i; 0 outside the decode. */
struct Rec {
  const int16_t *wav;
  int64_t size;
  double operator()(int64_t i) const { return (wav && i >= 0 && i < size) ? wav[i] : 0; }
};

}  // namespace

extern "C" {

int _print_audio(KLMR_spurt *spurt, KLMR_audmgr *am, KLMR_abuf *abuf, const char *recording,
                 KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur, int contiguous, int32_t run_end,
                 int32_t pad, int position, KLMR_audmgr_join *join) {
  int32_t rate = am->srate > 0 ? am->srate : 1;
  int32_t a = cur->pre_gap, b = prev->post_gap;
  {
    TessCNumericScope c_numbers;
    printf("%s %.3f %.3f %.3f %.6f %.6f %d %d %d\n", recording, (double)cur->start / rate,
           (double)cur->mid / rate, (double)cur->end / rate, (double)b / rate, (double)a / rate,
           contiguous, pad, join->type);
    printf("\tINTS %s %d %d %d %d %d %d %d %d \n", recording, cur->start, cur->mid, cur->end, b, a,
           contiguous, run_end, pad);
  }
  if (pad < 0) pad = 0;
  int32_t len = cur->len > 0 ? cur->len : 0;
  int32_t P = join->type == KLMR_JOIN_PSYNC ? (a + b + 1) / 2 : 0;
  if (abuf->srate != rate) {
    KLMR_abuf_clear(abuf);
    abuf->srate = rate;
  }
  int32_t B0 = 0;
  if (!KLMR_audmgr_spurt_begin(spurt, NULL, &B0) || B0 < 0 || B0 > abuf->wav_sz) B0 = 0;
  int64_t room = (int64_t)pad + len + P;
  if ((int64_t)abuf->wav_sz + room > INT32_MAX || !KLMR_abuf_wav_extend(abuf, (int32_t)room)) return 0;

  KLMR_abuf *dec = spurt->decbuf;
  int64_t R = spurt->dec_offset;
  if (!contiguous || !dec || cur->start - R < 0 || cur->end - R > dec->wav_sz) {
    int32_t upto = run_end > cur->end ? run_end : cur->end;
    if (dec && !_audmgr_get_partialspt(spurt, am, dec, recording, (int32_t)strlen(recording),
                                       cur->start, upto - cur->start)) {
      KLMR_abuf_clear(dec);
      spurt->dec_offset = 0;
    }
    R = spurt->dec_offset;
  }
  Rec src{dec ? dec->wav : NULL, dec ? dec->wav_sz : 0};
  int64_t base = (int64_t)cur->start - R; /* decode index of the unit start */
  int16_t *buf = abuf->wav;

  if (position == KLMR_UNIT_FIRST && pad > 0) {
    memset(buf + abuf->wav_sz, 0, sizeof(int16_t) * (size_t)pad);
    abuf->wav_sz += pad;
  }
  int32_t G = abuf->wav_sz;
  /* The resampled period replaces samples of this utterance's previous
   * unit only, and its crossfade needs at least two samples. */
  bool psync = join->type == KLMR_JOIN_PSYNC && position != KLMR_UNIT_FIRST && P >= 2 && b > 0 &&
               G - b >= B0;
  if (psync) {
    if (b < P) {
      for (int32_t k = 0; k < P; k++)
        buf[G - b + P - 1 - k] = buf[G - 1 - (int64_t)k * b / P];
    } else {
      for (int32_t j = 0; j < P; j++) buf[G - b + j] = buf[G - b + (int64_t)j * b / P];
    }
    abuf->wav_sz = G - b + P;
    /* The previous unit's last period now has P samples: its second half
     * follows, so the transcription meets the audio. */
    prev->len += P - b;
    prev->dur2 += (float)(P - b) / (float)rate;
  }
  int32_t at = abuf->wav_sz;
  int32_t h1 = cur->len1 > 0 ? cur->len1 : 0, h2 = cur->end - cur->mid;
  for (int32_t i = 0; i < len; i++) {
    double s = src(base + i);
    if (position == KLMR_UNIT_FIRST && i < h1) s *= (double)i / (double)h1;
    if (position == KLMR_UNIT_LAST && i >= h1 && h2 > 0) s *= 1.0 - (double)(i - h1 + 1) / (double)h2;
    buf[at + i] = _audmgr_sat16(s);
  }
  abuf->wav_sz = at + len;
  if (position == KLMR_UNIT_LAST && pad > 0) {
    memset(buf + abuf->wav_sz, 0, sizeof(int16_t) * (size_t)pad);
    abuf->wav_sz += pad;
  }

  if (psync && dec) {
    int32_t V = G - b + P;
    if (am->dspctrl.window == 0) {
      for (int32_t i = 0; i < P; i++)
        buf[V - P + i] = _audmgr_sat16(buf[V - P + i] * hann(2.0 * P - 2.0, i));
      int64_t pm = base - a; /* decode index of the pre pitchmark */
      if (a < P) {
        for (int32_t m = 0; m < P; m++)
          buf[V - P + m] = _audmgr_sat16(buf[V - P + m] + src(pm + (int64_t)m * a / P) *
                                                              hann(2.0 * P - 2.0, m - P));
      } else {
        for (int32_t l = 0; l < P; l++) {
          int64_t q = (int64_t)l * a / P;
          buf[V - 1 - l] =
              _audmgr_sat16(buf[V - 1 - l] + src(base - 1 - q) * hann(2.0 * P - 2.0, (double)q));
        }
      }
    } else if (a >= 2 && b >= 2 && G - a >= B0) {
      for (int32_t i = 0; i < b; i++)
        buf[G - b + i] = _audmgr_sat16(buf[G - b + i] * hann(2.0 * b - 2.0, i));
      for (int32_t k = -a; k < 0; k++)
        buf[G + k] = _audmgr_sat16(buf[G + k] + src(base + k) * hann(2.0 * a - 2.0, k));
    }
  } else if (join->type == KLMR_JOIN_OLA && position != KLMR_UNIT_FIRST) {
    int32_t I = rate / 2000;
    if (I >= 2 && G - I >= B0) {
      for (int32_t i = 0; i < I; i++)
        buf[G - I + i] = _audmgr_sat16(buf[G - I + i] * hann(2.0 * I - 2.0, i));
      for (int32_t k = -I; k < 0; k++)
        buf[G + k] = _audmgr_sat16(buf[G + k] + src(base + k) * hann(2.0 * I - 2.0, k));
    }
  }
  return 1;
}

}  // extern "C"
