/* The track methods of the audio step: the utterance's audio is built in
 * its signal tracks (LSP excitation rendered at the end or per unit, CELT
 * band-domain smoothing, pitch-synchronous wave tracks) and written into
 * the buffer at the last unit.
 *
 * Until then every unit advances the buffer's sample count by what it adds
 * (zeroed placeholders, from the utterance's own start, so the
 * transcription meets the audio and earlier audio in the buffer stays); the
 * last unit writes the rendered audio over the placeholders from the
 * utterance's start. */
#include <math.h>
#include <string.h>

#include "src/audio/concat_private.h"
#include "src/signal/celt_track.h"
#include "src/signal/lsp_track.h"
#include "src/signal/track.h"
#include "src/signal/track_private.h"
#include "toolkit/floatarray.h"
#include "toolkit/intarray.h"

namespace {

/* The utterance's first sample in the buffer (0 when not recorded). */
int32_t utt_start(const KLMR_spurt *spurt, const KLMR_abuf *abuf) {
  int32_t w = 0;
  if (!KLMR_audmgr_spurt_begin(spurt, NULL, &w) || w < 0 || w > abuf->wav_sz) w = 0;
  return w;
}

/* The buffer's count becomes from + n, the samples past the old count
 * zeroed (placeholders for audio still in the tracks).  0 when memory runs
 * out (count unchanged). */
int set_count(KLMR_abuf *abuf, int32_t from, int64_t n) {
  if (n < 0) n = 0;
  int64_t to = (int64_t)from + n;
  if (to > INT32_MAX) return 0;
  if (to > abuf->wav_sz) {
    if (!KLMR_abuf_wav_extend(abuf, (int32_t)(to - abuf->wav_sz))) return 0;
    memset(abuf->wav + abuf->wav_sz, 0, sizeof(int16_t) * (size_t)(to - abuf->wav_sz));
  }
  abuf->wav_sz = (int32_t)to;
  return 1;
}

/* Writes the n rendered values of wave from the buffer's sample from on
 * (count := from + n), each converted by conv.  0 when memory runs out. */
template <typename Conv>
int write_wave(KLMR_abuf *abuf, int32_t from, const KLUX_floatarray *wave, Conv conv) {
  int32_t n = wave ? KLUX_floatarray_sz(wave) : 0;
  abuf->wav_sz = from;
  if (n > 0 && !KLMR_abuf_wav_extend(abuf, n)) return 0;
  const float *v = _track_floats(wave);
  for (int32_t i = 0; i < n; i++) abuf->wav[from + i] = conv(v[i]);
  abuf->wav_sz = from + n;
  return 1;
}

/* Appends n zeros to a track's wave. */
void wave_zeros(KLMR_track *t, int32_t n) {
  if (n > 0) _track_fill_floats(t->wave, 0.0f, n);
}

int32_t wave_len(const KLMR_track *t) { return t && t->wave ? KLUX_floatarray_sz(t->wave) : 0; }

/* One of the utterance's tracks, made on first use with the method's owns
 * flag and mode; a track made earlier keeps its own. */
KLMR_track *track(KLMR_track **slot, int32_t owns, int32_t mode) {
  if (!*slot) *slot = KLMR_track_new(owns, mode);
  return *slot;
}

struct Tracks {
  KLMR_track *out, *dec, *unit, *pw, *cw;
  bool ok() const { return out && dec && unit && pw && cw; }
};

/* The tracks of method 1-3: (owns, mode) of output and decode given, the
 * other three own their arrays. */
Tracks tracks(KLMR_spurt *spurt, int32_t out_owns, int32_t dec_owns, int32_t mode) {
  Tracks t;
  t.out = track(&spurt->trk_output, out_owns, mode);
  t.dec = track(&spurt->trk_decode, dec_owns, mode);
  t.unit = track(&spurt->trk_unit, 1, mode);
  t.pw = track(&spurt->trk_prevwarp, 1, mode);
  t.cw = track(&spurt->trk_curwarp, 1, mode);
  return t;
}

/* Decodes the unit and the rest of its run into the decode buffer unless a
 * contiguous unit finds its stretch there already (in the capture when
 * capture is set, else in the samples).  An unknown recording leaves the
 * decode empty. */
void decode_unit(KLMR_spurt *spurt, KLMR_audmgr *am, const char *recording,
                 const KLMR_audmgr_tkctx *cur, int contiguous, int32_t run_end, bool capture) {
  KLMR_abuf *dec = spurt->decbuf;
  if (!dec) return;
  int64_t R = spurt->dec_offset;
  int64_t have = capture ? (dec->cap_ends && KLUX_intarray_sz(dec->cap_ends) > 0
                                ? KLUX_intarray_idx(dec->cap_ends, KLUX_intarray_sz(dec->cap_ends) - 1)
                                : 0)
                         : dec->wav_sz;
  if (contiguous && cur->start - R >= 0 && cur->end - R <= have) return;
  int32_t upto = run_end > cur->end ? run_end : cur->end;
  if (!_audmgr_get_partialspt(spurt, am, dec, recording, (int32_t)strlen(recording), cur->start,
                              upto - cur->start)) {
    KLMR_abuf_clear(dec);
    spurt->dec_offset = 0;
  }
}

/* The refused cut of a unit: it adds nothing. */
void empty_unit(KLMR_audmgr_tkctx *cur) {
  cur->len = cur->len1 = 0;
  cur->dur1 = cur->dur2 = 0.0f;
}

/* Sample range [first, first + n) lies within a track's samples. */
bool within(const KLMR_track *t, int64_t first, int64_t n) {
  return first >= 0 && n >= 0 && first + n <= _track_nsamples(t);
}

/* Correlation lag of a type-4 join: output's last sample against the
 * decode's sample at the unit start, when both reaches lie inside. */
int32_t corr_lag(const KLMR_track *out, const KLMR_track *dec, int64_t at, int32_t n, int32_t r) {
  int32_t no = _track_nsamples(out);
  if (n < 2 || no < n || r < 0) return 0;
  int64_t lo = at - r / 2 + 1 - n, hi = at + r / 2;
  if (lo < 0 || hi >= _track_nsamples(dec)) return 0;
  return KLMR_track_best_cc_position(_track_floats(out->samples) + no - 1,
                                     _track_floats(dec->samples) + at, n, r);
}

/* Context updates after a pitch-synchronous warp (prev_len and cur_len the
 * warped lengths). */
void warped_contexts(KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur, const KLMR_audmgr_join *j,
                     int32_t prev_len, int32_t cur_len, int32_t rate) {
  prev->len = prev_len;
  prev->len1 = j->prev_wmid;
  prev->dur1 = (float)j->prev_wmid / (float)rate;
  prev->dur2 = (float)(prev_len - j->prev_wmid) / (float)rate;
  cur->len = cur_len;
  cur->len1 = j->fade_in + j->cur_wmid - (int32_t)((float)j->overlap);
  if (cur->len1 > cur_len) cur->len1 = cur_len;
  if (cur->len1 < 0) cur->len1 = 0;
  /* Durations of the samples the unit adds, counted from the end of the
   * warped previous unit as the time-domain method does, so the
   * transcription meets the audio. */
  cur->dur1 = (float)cur->len1 / (float)rate;
  cur->dur2 = (float)(cur_len - cur->len1) / (float)rate;
}

/* Samples of the reach a correlation-aligned join may use: range + overlap
 * of the control block, store rate. */
int32_t corr_reach(const KLMR_dspctrl *c, int32_t rate) {
  return (int32_t)(c->cc_range * (float)rate) + (int32_t)((float)rate * c->overlap_time);
}

/* The lead the CELT and wave methods take before the unit start: the pre
 * period for a pitch-synchronous join, else the overlap.  These methods
 * search no correlation offset, so a correlation join leads by its
 * crossfade only, as a fixed overlap-add does: a longer lead would put the
 * recording's context before the unit into the output. */
int32_t lead_of(const KLMR_audmgr_join *j, const KLMR_audmgr_tkctx *cur) {
  return j->type == KLMR_JOIN_PSYNC ? cur->pre_gap : j->overlap;
}

}  // namespace

extern "C" {

void KLMR_track_ramp_silence(int position, KLMR_audmgr_tkctx *ctx, KLMR_audmgr_join *join, int32_t pad,
                             KLMR_track *t) {
  (void)join;
  if (!ctx || !t || !t->samples) return;
  int64_t ns = _track_nsamples(t);
  float *s = _track_floats(t->samples);
  int64_t m, from;
  if (position == KLMR_UNIT_FIRST) {
    m = ctx->len1;
    from = ns - ctx->len;
  } else if (position == KLMR_UNIT_LAST) {
    m = (int64_t)ctx->len - ctx->len1;
    from = ns - m - (pad > 0 ? pad : 0);
  } else {
    return;
  }
  if (m <= 0 || from < 0 || from + m > ns) return;
  float inv = 1.0f / (float)m;
  for (int64_t i = 0; i < m; i++) {
    float w = position == KLMR_UNIT_FIRST ? s[from + i] * inv * (float)i
                                          : s[from + i] * (float)(m - i) / (float)m;
    s[from + i] = w;
  }
}

int _add_audio3(KLMR_spurt *spurt, KLMR_audmgr *am, KLMR_abuf *abuf, const char *recording,
                KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur, int contiguous, int32_t run_end,
                int32_t pad, int position, KLMR_audmgr_join *join) {
  Tracks t = tracks(spurt, 0, 0, KLMR_TRACK_LSP);
  if (!t.ok() || !spurt->decbuf) return 0;
  int32_t rate = abuf->srate > 0 ? abuf->srate : (am->srate > 0 ? am->srate : 1);
  int32_t B0 = utt_start(spurt, abuf);
  if (pad < 0) pad = 0;
  if (position == KLMR_UNIT_FIRST) {
    /* Parameters left by an utterance that never reached its last unit are
     * not this utterance's. */
    KLUX_floatarray_clear(abuf->cap_samples);
    KLUX_floatarray_clear(abuf->cap_values);
    KLUX_intarray_clear(abuf->cap_ends);
  }
  KLMR_track_abuf(abuf, t.out);
  decode_unit(spurt, am, recording, cur, contiguous, run_end, true);
  KLMR_track_abuf(spurt->decbuf, t.dec);
  abuf->cap_nvalues = t.dec->nvalues;
  t.out->nvalues = t.dec->nvalues;
  int64_t at = (int64_t)cur->start - spurt->dec_offset;

  int32_t h = 0;
  if (join->type == KLMR_JOIN_OLA_CORR && position != KLMR_UNIT_FIRST) {
    h = corr_lag(t.out, t.dec, at, join->overlap, join->range);
    cur->len -= h;
    cur->len1 -= h;
    cur->dur1 = (float)cur->len1 / (float)rate;
  }
  int32_t f = join->fade_in > 0 ? join->fade_in : 0;
  bool cut = cur->len >= 0 && within(t.dec, at + h - f, (int64_t)cur->len + f);
  if (cut) KLMR_track_subtrack(t.unit, t.dec, (int32_t)(at + h - f), cur->len + f);
  else empty_unit(cur);

  if (position == KLMR_UNIT_FIRST) {
    KLMR_track_pad(t.out, pad);
    if (cut) KLMR_track_append(t.out, t.unit, 0, 0);
  } else if (cut) {
    int32_t no = _track_nsamples(t.out);
    bool psync = join->type == KLMR_JOIN_PSYNC && prev->len > 1 && prev->len <= no;
    if (psync) {
      KLMR_track_warp(t.pw, t.out, no - prev->len, 1, join->a_d);
      KLMR_track_truncate(t.out, prev->len);
      KLMR_track_append(t.out, t.pw, 0, 0);
      KLMR_track_warp(t.cw, t.unit, 0, 0, join->b_d);
      int32_t nb = _track_nsamples(t.out);
      int smooth = _track_last_before(t.out, nb - f / 2) >= 0 ? 1 : 0;
      KLMR_track_append(t.out, t.cw, f, smooth);
      warped_contexts(prev, cur, join, _track_nsamples(t.pw), _track_nsamples(t.cw) - f, rate);
    } else {
      KLMR_track_append(t.out, t.unit, join->type == KLMR_JOIN_PSYNC ? f : join->overlap, 0);
    }
  }

  if (position == KLMR_UNIT_LAST) {
    KLMR_track_pad(t.out, pad);
    KLMR_track_ramp_silence(KLMR_UNIT_LAST, cur, join, pad, t.out);
    /* The render replaces the placeholders from the utterance's start. */
    abuf->wav_sz = B0;
    KLMR_lsp_render(abuf);
    KLUX_floatarray_clear(abuf->cap_samples);
    KLUX_floatarray_clear(abuf->cap_values);
    KLUX_intarray_clear(abuf->cap_ends);
    return 1;
  }
  KLMR_track_ramp_silence(position, cur, join, pad, t.out);
  return set_count(abuf, B0, _track_nsamples(t.out));
}

int _add_audio4(KLMR_spurt *spurt, KLMR_audmgr *am, KLMR_abuf *abuf, const char *recording,
                KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur, int contiguous, int32_t run_end,
                int32_t pad, int position, KLMR_audmgr_join *join) {
  Tracks t = tracks(spurt, 1, 0, KLMR_TRACK_LSP);
  if (!t.ok() || !spurt->decbuf) return 0;
  const KLMR_dspctrl *ctrl = &am->dspctrl;
  int32_t srate = am->srate > 0 ? am->srate : 1;
  int32_t rate = abuf->srate > 0 ? abuf->srate : srate;
  int32_t B0 = utt_start(spurt, abuf);
  if (pad < 0) pad = 0;
  decode_unit(spurt, am, recording, cur, contiguous, run_end, true);
  KLMR_track_abuf(spurt->decbuf, t.dec);
  int64_t at = (int64_t)cur->start - spurt->dec_offset;
  if (position == KLMR_UNIT_FIRST) {
    KLMR_track_clear(t.out);
    wave_zeros(t.out, pad);
  }

  int32_t h = 0;
  if (join->type == KLMR_JOIN_OLA_CORR && position != KLMR_UNIT_FIRST) {
    h = corr_lag(t.out, t.dec, at, join->overlap, join->range);
    cur->len -= h;
    cur->len1 -= h;
    cur->dur1 = (float)cur->len1 / (float)rate;
  }
  int32_t a = cur->pre_gap;
  int64_t first = at + h - a;
  bool cut = cur->len >= 0 && within(t.dec, first, (int64_t)cur->len + a) && t.dec->nvalues > 0;
  int32_t g = cut ? KLMR_track_subtrack_frames(t.unit, t.dec, (int32_t)first, cur->len + a) : 0;
  cut = cut && KLMR_track_end_frame(t.unit) >= 0;
  if (cut) {
    KLMR_track_clear_history(t.dec);
    KLMR_track_lsp_history(t.dec, g - 1);
    KLMR_track_clear_history(t.unit);
    int32_t nh = KLUX_floatarray_sz(t.unit->history);
    for (int32_t i = 0; i < nh && i < KLUX_floatarray_sz(t.dec->history); i++)
      _track_floats(t.unit->history)[i] = KLUX_floatarray_idx(t.dec->history, i);
    int32_t span = corr_reach(ctrl, srate);
    if (cur->post_gap > span) span = cur->post_gap;
    int32_t u = KLMR_track_upto(t.unit, span + t.unit->tail);
    if (position == KLMR_UNIT_FIRST) {
      KLMR_track_lsp_render_upto(t.unit, u, 0);
      KLMR_track_append_wav(t.out, t.unit, 0);
    } else {
      if (KLMR_track_end_frame(t.out) >= 0) {
        KLMR_interpolate_lsps(t.out, t.unit, prev->post_gap, cur->pre_gap);
        KLMR_track_lsp_render_upto(t.out, KLMR_track_end_frame(t.out), 1);
      }
      KLMR_track_lsp_render_upto(t.unit, u, 0);
      int32_t n = join->overlap;
      int32_t lo = wave_len(t.out) - t.out->tail, ru = wave_len(t.unit) - t.unit->head;
      if (n > lo) n = lo;
      if (n > ru) n = ru;
      if (n < 2) n = 0;
      int32_t clen = cur->len;
      if (join->type == KLMR_JOIN_PSYNC && prev->len > 1 && prev->len <= wave_len(t.out)) {
        int32_t old_prev = prev->len;
        int32_t pl = KLMR_track_warp_wav(t.out, t.pw->wave, prev->len, 1, join->a_d);
        clen = KLMR_track_warp_wav(t.unit, t.cw->wave, wave_len(t.unit), 0, join->b_d);
        lo = wave_len(t.out) - t.out->tail;
        ru = wave_len(t.unit) - t.unit->head;
        if (n > lo) n = lo;
        if (n > ru) n = ru;
        if (n < 2) n = 0;
        KLMR_track_append_wav(t.out, t.unit, n);
        clen -= n; /* the unit adds its warped wave less the overlap */
        warped_contexts(prev, cur, join, pl, clen, rate);
        /* The count took the previous unit at its unwarped length. */
        int64_t to = (int64_t)abuf->wav_sz + pl - old_prev;
        set_count(abuf, 0, to > B0 ? to : B0);
      } else {
        KLMR_track_append_wav(t.out, t.unit, n);
      }
    }
  } else {
    empty_unit(cur);
  }

  if (position == KLMR_UNIT_LAST) {
    if (KLMR_track_end_frame(t.out) >= 0)
      KLMR_track_lsp_render_upto(t.out, KLMR_track_end_frame(t.out), 1);
    wave_zeros(t.out, pad);
    int32_t counted = abuf->wav_sz;
    int ok = write_wave(abuf, B0, t.out->wave, _audmgr_wave16_half_up);
    KLMR_track_clear(t.out);
    /* The rendered wave's length differs from the lengths counted so far
     * (leads, margins): the last unit takes up the difference, so the
     * transcription ends with the audio. */
    int64_t len = (int64_t)abuf->wav_sz - counted - pad;
    cur->len = len > 0 ? (int32_t)len : 0;
    if (cur->len1 > cur->len) cur->len1 = cur->len;
    if (cur->len1 < 0) cur->len1 = 0;
    cur->dur1 = (float)cur->len1 / (float)rate;
    cur->dur2 = (float)(cur->len - cur->len1) / (float)rate;
    return ok;
  }
  /* The count advances by the pause and the unit's length. */
  return set_count(abuf, abuf->wav_sz, (position == KLMR_UNIT_FIRST ? (int64_t)pad : 0) + cur->len);
}

int _add_audio5(KLMR_spurt *spurt, KLMR_audmgr *am, KLMR_abuf *abuf, const char *recording,
                KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur, int contiguous, int32_t run_end,
                int32_t pad, int position, KLMR_audmgr_join *join) {
  Tracks t = tracks(spurt, 0, 0, KLMR_TRACK_CELT);
  if (!t.ok() || !spurt->decbuf) return 0;
  int32_t srate = am->srate > 0 ? am->srate : 1;
  int32_t rate = abuf->srate > 0 ? abuf->srate : srate;
  int32_t F = KLMR_celt_framesize(rate);
  int32_t B0 = utt_start(spurt, abuf);
  if (pad < 0) pad = 0;
  KLMR_track_abuf(abuf, t.out);
  int32_t e = lead_of(join, cur);
  if (e < 0) e = 0;
  decode_unit(spurt, am, recording, cur, contiguous, run_end, true);
  KLMR_track_abuf(spurt->decbuf, t.dec);
  int64_t first = (int64_t)cur->start - spurt->dec_offset - e;
  bool cut = cur->len >= 0 && within(t.dec, first, (int64_t)e + cur->len) && t.dec->nvalues > 0;
  if (cut) KLMR_track_subtrack_frames(t.unit, t.dec, (int32_t)first, e + cur->len);
  cut = cut && KLMR_track_end_frame(t.unit) >= 0;
  if (position == KLMR_UNIT_FIRST) {
    KLMR_track_clear(t.out);
    wave_zeros(t.out, pad);
  }
  if (cut) {
    if (join->type != KLMR_JOIN_NONE && KLMR_track_end_frame(t.out) >= 0) {
      KLMR_track_celt_smooth(F, t.out, t.unit, cur->len1, e);
      KLUX_floatarray_clear(t.out->values);
    }
    KLMR_track_celt_render_upto(t.unit, KLMR_track_end_frame(t.unit), 0);
    int32_t n = join->overlap;
    if (n > wave_len(t.out)) n = wave_len(t.out);
    if (n > wave_len(t.unit)) n = wave_len(t.unit);
    if (n < 2) n = 0;
    if (join->type == KLMR_JOIN_PSYNC && prev->len > 1 && prev->len <= wave_len(t.out)) {
      int32_t pl = KLMR_track_warp_wav(t.out, t.pw->wave, prev->len, 1, join->prev_e);
      int32_t cl = KLMR_track_warp_wav(t.unit, t.cw->wave, wave_len(t.unit), 0, join->cur_k);
      if (n > wave_len(t.out)) n = wave_len(t.out);
      if (n > wave_len(t.unit)) n = wave_len(t.unit);
      if (n < 2) n = 0;
      /* The unit adds its warped wave less the overlap. */
      warped_contexts(prev, cur, join, pl, cl - n, rate);
    }
    KLMR_track_append_celt(t.out, t.unit, n);
  } else {
    empty_unit(cur);
  }
  if (position == KLMR_UNIT_LAST) {
    wave_zeros(t.out, pad);
    int ok = write_wave(abuf, B0, t.out->wave, _audmgr_wave16_celt);
    KLMR_track_clear(t.out);
    return ok;
  }
  return set_count(abuf, B0, wave_len(t.out));
}

int _add_audio_wave(KLMR_spurt *spurt, KLMR_audmgr *am, KLMR_abuf *abuf, const char *recording,
                    KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur, int contiguous, int32_t run_end,
                    int32_t pad, int position, KLMR_audmgr_join *join) {
  KLMR_track *out = track(&spurt->trk_output, 1, KLMR_TRACK_LSP);
  KLMR_track *unit = track(&spurt->trk_unit, 1, KLMR_TRACK_LSP);
  KLMR_track *pw = track(&spurt->trk_prevwarp, 1, KLMR_TRACK_LSP);
  KLMR_track *cw = track(&spurt->trk_curwarp, 1, KLMR_TRACK_LSP);
  if (!out || !unit || !pw || !cw || !spurt->decbuf) return 0;
  int32_t srate = am->srate > 0 ? am->srate : 1;
  int32_t rate = abuf->srate > 0 ? abuf->srate : srate;
  int32_t B0 = utt_start(spurt, abuf);
  if (pad < 0) pad = 0;
  decode_unit(spurt, am, recording, cur, contiguous, run_end, false);
  const KLMR_abuf *dec = spurt->decbuf;
  int64_t at = (int64_t)cur->start - spurt->dec_offset;
  if (position == KLMR_UNIT_FIRST) {
    KLMR_track_clear(out);
    wave_zeros(out, pad);
  }
  /* The unit's wave starts `extra` samples before the unit: its pre period
   * (pitch-synchronous), else the samples the overlap crossfades onto the
   * output's end.  Both stay within the decode and the output. */
  int32_t n = join->overlap;
  int32_t extra = lead_of(join, cur);
  bool psync = join->type == KLMR_JOIN_PSYNC && position != KLMR_UNIT_FIRST;
  if (!psync) {
    if (n > wave_len(out)) n = wave_len(out);
    if (n < 2) n = 0;
    if (extra < n) extra = n;
  }
  bool cut = dec->wav && cur->len >= 0 && extra >= 0 && at - extra >= 0 &&
             at + cur->len <= dec->wav_sz;
  if (cut) {
    KLMR_track_set_wav(unit, rate, dec->wav + (at - extra), extra + cur->len);
    int32_t D = (int32_t)((float)join->overlap);
    if (psync && prev->len > 1 && prev->len <= wave_len(out) && D >= 0) {
      KLMR_track_smooth_psync(out, unit, prev, cur, join);
      int32_t pl = KLMR_track_warp_wav(out, pw->wave, prev->len, 1, join->prev_e);
      int32_t cl = KLMR_track_warp_wav(unit, cw->wave, wave_len(unit), 0, join->cur_k);
      if (D > wave_len(out)) D = wave_len(out);
      if (D > wave_len(unit)) D = wave_len(unit);
      /* The unit adds its warped wave less the overlap. */
      warped_contexts(prev, cur, join, pl, cl - D, rate);
      KLMR_track_append_nohanning(out, unit, D);
    } else {
      /* Without room for the warps the lead is crossfaded (or, below two
       * samples, butt-joined) like an overlap. */
      int32_t o = psync ? extra : n;
      if (o > wave_len(out)) o = wave_len(out);
      if (o < 2) o = 0;
      if (psync && o < extra) {
        /* Only the samples that overlap are kept of the lead. */
        KLMR_track_set_wav(unit, rate, dec->wav + (at - o), o + cur->len);
      }
      KLMR_track_append_hanning(out, unit, o);
    }
  } else {
    empty_unit(cur);
  }
  if (position == KLMR_UNIT_LAST) {
    wave_zeros(out, pad);
    int ok = write_wave(abuf, B0, out->wave, _audmgr_wave16_nearest);
    KLMR_track_clear(out);
    return ok;
  }
  return set_count(abuf, B0, wave_len(out));
}

}  // extern "C"
