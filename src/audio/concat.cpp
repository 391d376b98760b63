/* The audio step: renders the lattice's fixed nominees column by column.
 * The join arithmetic is in concat_join.cpp. */
#include "src/audio/concat.h"

#include <math.h>
#include <string.h>

#include "src/audio/abuf_library.h"
#include "src/audio/audmgr.h"
#include "src/audio/concat_private.h"
#include "src/audio/trans_marks.h"
#include "src/features/features.h"
#include "src/pmdreq/pmdmgr.h"
#include "src/search/lattice.h"
#include "src/utt/error.h"
#include "src/voice/voice.h"
#include "toolkit/oswrappers.h"

namespace {

const double kTwoPi = 6.283185307179586;

/* Row offsets and scales of the token features the step reads, resolved
 * once per call.  Offsets are -1 for absent features. */
struct TkFeats {
  KLMR_ltcmgr *lm;
  KLMR_feat *sptid;
  int32_t rate;
  int32_t f0_1, f0_2, nrg, lsf1, lsf2;
  double f0_1_scale, f0_2_scale, nrg_scale, lsf1_scale, lsf2_scale;
};

/* Offset of a feature and 1 / 10^precision of its values. */
int32_t feat_offset(KLMR_voice *v, const char *name, double *scale) {
  KLMR_feat *f = v->featmgr ? KLMR_feat_featstr(v, name, (int)strlen(name)) : NULL;
  *scale = 1.0;
  if (!f) return -1;
  *scale = 1.0 / pow(10.0, (double)f->precision);
  return f->offset;
}

void tk_feats(KLMR_spurt *spurt, int32_t rate, TkFeats *tf) {
  KLMR_voice *v = spurt->voice;
  tf->lm = spurt->ltcmgr;
  tf->rate = rate;
  tf->sptid = v->featmgr ? KLMR_feat_featstr(v, "sptid", 5) : NULL;
  /* F0, energy and LSFs scale by their own features' precision. */
  tf->f0_1 = feat_offset(v, "f0dh1", &tf->f0_1_scale);
  tf->f0_2 = feat_offset(v, "f0dh2", &tf->f0_2_scale);
  tf->nrg = feat_offset(v, "nrgp1", &tf->nrg_scale);
  /* A half-phone unit's own F0 and energy are those of its half: the
   * diphone features number their phones as diphone units do, so on
   * half-phone units they hold another phone's values (or none). */
  if (spurt->units_per_phone > 0) {
    double scale;
    int32_t off = feat_offset(v, "hp_f0", &scale);
    if (off >= 0) {
      tf->f0_1 = tf->f0_2 = off;
      tf->f0_1_scale = tf->f0_2_scale = scale;
    }
    off = feat_offset(v, "hp_nrg", &scale);
    if (off >= 0) {
      tf->nrg = off;
      tf->nrg_scale = scale;
    }
  }
  tf->lsf1 = feat_offset(v, "lsf12p1", &tf->lsf1_scale);
  tf->lsf2 = feat_offset(v, "lsf12p2", &tf->lsf2_scale);
}

/* Sample position of a source-time value: int(value / 10^p * rate), in
 * float as the lattice stores its scale. */
int32_t src_sample(const TkFeats &tf, const int32_t *row, int32_t off) {
  if (off < 0) return 0;
  float pow10 = (float)(tf.lm->src_pow > 0 ? tf.lm->src_pow : 1);
  return (int32_t)((float)row[off] / pow10 * (float)tf.rate);
}

/* Fills a unit context from a nominee's token row (pads and gaps not yet
 * applied). */
void set_tkctx(const TkFeats &tf, const int32_t *row, KLMR_audmgr_tkctx *c) {
  memset(c, 0, sizeof *c);
  c->recording = tf.sptid ? KLMR_feat_int2ext_dict(tf.sptid, row[tf.lm->sptid]) : "";
  c->start = src_sample(tf, row, tf.lm->srcs);
  c->mid = src_sample(tf, row, tf.lm->srcm);
  c->end = src_sample(tf, row, tf.lm->srce);
  c->pre_pm = src_sample(tf, row, tf.lm->vce_p1);
  c->post_pm = src_sample(tf, row, tf.lm->vce_p2);
  c->len = c->end - c->start;
  c->len1 = c->mid - c->start;
  c->dur1 = (float)(c->mid - c->start) / (float)tf.rate;
  c->dur2 = (float)(c->end - c->mid) / (float)tf.rate;
  if (tf.f0_1 >= 0) c->f0_1 = (float)(row[tf.f0_1] * tf.f0_1_scale);
  if (tf.f0_2 >= 0) c->f0_2 = (float)(row[tf.f0_2] * tf.f0_2_scale);
  if (tf.nrg >= 0) c->energy = (float)(row[tf.nrg] * tf.nrg_scale);
  /* End LSFs only when their own feature exists. */
  for (int k = 0; k < KLMR_AUDMGR_NLSF; k++) {
    if (tf.lsf1 >= 0)
      c->lsf_start[k] = (float)(kTwoPi * (row[tf.lsf1 + k] * tf.lsf1_scale) / tf.rate);
    if (tf.lsf2 >= 0)
      c->lsf_end[k] = (float)(kTwoPi * (row[tf.lsf2 + k] * tf.lsf2_scale) / tf.rate);
  }
}

/* Pitchmark gaps; a pitchmark on the wrong side of the unit is logged and
 * the side taken as unvoiced. */
void set_pms(KLMR_spurt *spurt, KLMR_audmgr_tkctx *c) {
  c->post_gap = c->post_pm != 0 ? c->end - c->post_pm : 0;
  c->pre_gap = c->pre_pm != 0 ? c->start - c->pre_pm : 0;
  if (c->pre_gap < 0) {
    KLMR_error_log3(spurt->error, "Bad pre pitchmark value in: ", c->recording,
                    ", set to unvoiced\n");
    c->pre_gap = 0;
  }
  if (c->post_gap < 0) {
    KLMR_error_log3(spurt->error, "Bad pst pitchmark value in: ", c->recording,
                    ", set to unvoiced\n");
    c->post_gap = 0;
  }
}

int position_of(int j, int last) { return j == 0 ? KLMR_UNIT_FIRST : (j == last ? KLMR_UNIT_LAST : KLMR_UNIT_MIDDLE); }

/* The pause pad of a first or last unit, in samples; a negative pad
 * shortens the unit instead and becomes 0. */
int32_t apply_pad(KLMR_spurt *spurt, int position, int32_t rate, KLMR_audmgr_tkctx *c) {
  if (position == KLMR_UNIT_MIDDLE) return 0;
  bool half = spurt->units_per_phone > 0;
  int32_t pad;
  if (position == KLMR_UNIT_FIRST)
    pad = (int32_t)(spurt->pre_pau * (float)rate) + c->start - (half ? c->end : c->mid);
  else
    pad = (int32_t)(spurt->pst_pau * (float)rate) + (half ? c->start : c->mid) - c->end;
  if (pad >= 0) return pad;
  int32_t cut = -pad;
  if (position == KLMR_UNIT_FIRST) {
    c->start += cut;
    c->len -= cut;
    if (half) {
      c->mid = (c->start + c->end) / 2;
      c->len1 = c->end - c->mid;
      c->dur1 = (float)(c->end - c->mid) / (float)rate;
    } else {
      c->len1 -= cut;
      c->dur1 -= (float)cut / (float)rate;
    }
  } else {
    c->end -= cut;
    c->len -= cut;
    if (half) {
      c->mid = (c->start + c->end) / 2;
      c->len1 = c->end - c->mid;
      c->dur2 = (float)(c->end - c->mid) / (float)rate;
    } else {
      c->dur2 -= (float)cut / (float)rate;
    }
  }
  return 0;
}

/* Context of an already fixed column as the unit step built it: row,
 * pad adjustment of its position, gaps.  0 when the column has no row. */
int column_context(KLMR_spurt *spurt, const TkFeats &tf, int j, int last, KLMR_audmgr_tkctx *c,
                   int32_t *pad) {
  KLMR_ltc *col = KLMR_ltcmgr_get_ltc(spurt, j);
  if (!col || !col->nominee.row) return 0;
  set_tkctx(tf, col->nominee.row, c);
  int32_t p = apply_pad(spurt, position_of(j, last), tf.rate, c);
  if (pad) *pad = p;
  set_pms(spurt, c);
  return 1;
}

int32_t own_run_end(const TkFeats &tf, const KLMR_ltc *col) {
  return src_sample(tf, col->nominee.row, tf.lm->srce);
}

/* Column i's nominee continues column i + 1's in the same recording. */
bool consecutive(const TkFeats &tf, const KLMR_ltc *a, const KLMR_ltc *b) {
  const int32_t *ra = a->nominee.row, *rb = b->nominee.row;
  return ra && rb && ra[tf.lm->sptid] == rb[tf.lm->sptid] && ra[tf.lm->srce] == rb[tf.lm->srcs];
}

/* Selected duration, F0 and energy of the phone that column j completes,
 * from the unit before (prev, of column prev_col) and column j's unit.  A
 * diphone unit ends in the middle of phone j - 1, which runs from the
 * previous unit's second half into this unit's first half.  On a
 * half-phone voice phone p is the two units of columns 2p + 1 and 2p + 2:
 * it is written once, at its second half, with the length of both units,
 * F0 from the start of the first to the end of the second and their
 * energies weighted by duration. */
void write_back(KLMR_spurt *spurt, int j, const KLMR_audmgr_tkctx &prev, int prev_col,
                const KLMR_audmgr_tkctx &cur) {
  int p = KLMR_spurt_uidx_pidx(spurt, j);
  /* The half-phone lattice's last column lies past the last phone. */
  if (p < 0 || p >= spurt->no_phones) return;
  KLMR_spurt_phone *ph = &spurt->phones[p];
  if (spurt->units_per_phone <= 0) {
    ph->usel_dur = prev.dur2 + cur.dur1;
    ph->usel_f0a = prev.f0_2;
    ph->usel_f0b = cur.f0_1;
    ph->usel_nrg = cur.energy;
    return;
  }
  if (KLMR_spurt_sunit_idx(spurt, j) == 0) return; /* a first half: the phone is not complete */
  /* A first half fixed without a row contributed no unit. */
  bool first = prev_col == j - 1;
  float d1 = first ? prev.dur1 + prev.dur2 : 0.0f, d2 = cur.dur1 + cur.dur2;
  ph->usel_dur = d1 + d2;
  ph->usel_f0a = first ? prev.f0_1 : cur.f0_1;
  ph->usel_f0b = cur.f0_2;
  if (!first)
    ph->usel_nrg = cur.energy;
  else if (d1 + d2 > 0.0f)
    ph->usel_nrg = (prev.energy * d1 + cur.energy * d2) / (d1 + d2);
  else
    ph->usel_nrg = (prev.energy + cur.energy) / 2.0f;
}

void record_begin(KLMR_spurt *spurt, const KLMR_abuf *abuf) {
  spurt->audio_begin_set = 1;
  spurt->audio_begin_trans = abuf->trans_sz;
  spurt->audio_begin_wav = abuf->wav_sz;
}

/* The library clip the utterance's "spurt" element names, NULL when it
 * names none or the voice's library lacks it. */
KLMR_abuf *library_clip_of(KLMR_spurt *spurt) {
  int absent = 1;
  const char *name = KLMR_spurt_search_tag_attrib(spurt, -1, "spurt", 5, "audio", 5, &absent);
  if (!name || !name[0]) return NULL;
  return KLMR_abuf_library_get(spurt->voice, name, (int32_t)strlen(name));
}

/* Plays the clip in place of the units: appended at the last column, its
 * requests marked at every column. */
void play_library_clip(KLMR_spurt *spurt, const KLMR_abuf *clip, int t, int last, KLMR_abuf *abuf) {
  if (t == last) {
    record_begin(spurt, abuf);
    double offset = abuf->srate > 0 ? (double)abuf->wav_sz / (double)abuf->srate : 0.0;
    int32_t ns = clip->wav_sz;
    if (ns > 0 && clip->wav && KLMR_abuf_wav_extend(abuf, ns)) {
      memcpy(abuf->wav + abuf->wav_sz, clip->wav, sizeof(int16_t) * (size_t)ns);
      abuf->wav_sz += ns;
    }
    for (int32_t i = 0; i < clip->trans_sz; i++) {
      const KLMR_abuf_trans *e = &clip->trans[i];
      const char *nm = e->name ? e->name : "";
      double s = e->start + offset, en = e->end + offset;
      KLMR_abuf_trans_append(abuf, nm, (int32_t)strlen(nm), e->type, (float)s, (float)en,
                             (float)((s + en) / 2.0));
    }
    abuf->wav_done = abuf->wav_sz;
  }
  KLMR_pmod_set_library(spurt, abuf);
}

/* The track methods of the control block (1-4), 0 for the time-domain
 * method; the print path overrides every method. */
int track_method(const KLMR_dspctrl *ctrl) {
  if (ctrl->debug_print) return 0;
  return ctrl->concat_method >= 1 && ctrl->concat_method <= 4 ? ctrl->concat_method : 0;
}

typedef int (*UnitMethod)(KLMR_spurt *, KLMR_audmgr *, KLMR_abuf *, const char *, KLMR_audmgr_tkctx *,
                          KLMR_audmgr_tkctx *, int, int32_t, int32_t, int, KLMR_audmgr_join *);

/* The control block asks for the time-domain method (no track method, no
 * print path). */
bool time_domain(const KLMR_dspctrl *ctrl) {
  return !ctrl->debug_print && (ctrl->concat_method < 1 || ctrl->concat_method > 4);
}

/* Decoders and decode buffer of the utterance, made on first need; no
 * decoder for a raw store. */
int make_decode_state(KLMR_spurt *spurt, const KLMR_audmgr *am) {
  if (am->codec >= 1 && am->codec <= 3 && !spurt->speexdec)
    spurt->speexdec = KLMR_speexdec_new(am->codec, am->srate);
  else if (am->codec == 8 && !spurt->celtdec)
    spurt->celtdec = KLMR_celtdec_new(am->codec, am->srate);
  if (!spurt->decbuf) spurt->decbuf = KLMR_abuf_new(am->srate);
  return spurt->decbuf != NULL;
}

/* The open tail after the unit just added: a later join may still rewrite
 * the fade-out and correlation reach of the next overlap (n + r/2 + 1), or
 * with a pitch-synchronous join the whole last unit (last_len: the longer
 * of its samples in the buffer and its row's length); at least 20 ms stay
 * open.  The done count never moves back. */
void set_done(KLMR_abuf *abuf, const KLMR_dspctrl *ctrl, int32_t rate, int32_t last_len,
              bool at_end) {
  if (at_end) {
    abuf->wav_done = abuf->wav_sz;
    return;
  }
  int32_t n, r;
  _audmgr_overlap_range(ctrl, rate, &n, &r);
  int64_t tail = rate / 50;
  int64_t reach = (int64_t)n + r / 2 + 1;
  if (reach > tail) tail = reach;
  if (last_len > tail) tail = last_len;
  int64_t done = (int64_t)abuf->wav_sz - tail;
  if (done < 0) done = 0;
  if (done < abuf->wav_done) done = abuf->wav_done;
  if (done > abuf->wav_sz) done = abuf->wav_sz;
  abuf->wav_done = (int32_t)done;
}

}  // namespace

extern "C" {

int KLMR_audmgr_spurt_begin(const KLMR_spurt *spurt, int32_t *trans_first, int32_t *wav_first) {
  int set = spurt && spurt->audio_begin_set;
  if (trans_first) *trans_first = set ? spurt->audio_begin_trans : -1;
  if (wav_first) *wav_first = set ? spurt->audio_begin_wav : -1;
  return set;
}

int KLMR_audmgr_fill_abuf(KLMR_spurt *spurt, int t, KLMR_abuf *abuf) {
  if (!spurt || !spurt->ltcmgr || !spurt->voice || !spurt->voice->audmgr || !abuf) return 0;
  KLMR_voice *v = spurt->voice;
  KLMR_audmgr *am = v->audmgr;
  if (spurt->status == KLMR_SPURT_XML_END) {
    record_begin(spurt, abuf);
    KLMR_audmgr_silent_spurt(spurt, abuf);
    /* The silent utterance may have changed the buffer's rate (and cleared
     * it): the record points at the start then. */
    if (abuf->wav_sz < spurt->audio_begin_wav || abuf->trans_sz < spurt->audio_begin_trans)
      spurt->audio_begin_trans = spurt->audio_begin_wav = 0;
    return 1;
  }
  if (spurt->status != KLMR_SPURT_LTC_START && spurt->status != KLMR_SPURT_LTC_END) {
    KLMR_error_log(spurt->error,
                   "AUDIO: spurt status error, expects KLMR_SPURT_LTC_START or KLMR_SPURT_LTC_END\n");
    spurt->error_type = 1;
    return 0;
  }
  KLMR_ltcmgr *lm = spurt->ltcmgr;
  int units = spurt->no_units < lm->no_ltc ? spurt->no_units : lm->no_ltc;
  if (t < 0 || t >= units) {
    KLMR_error_log(spurt->error, "AUDIO: lattice error, invalid timestep\n");
    spurt->error_type = 1;
    return 0;
  }
  int last = units - 1;
  int32_t rate = am->srate;
  if (rate <= 0) return 0;
  /* A library clip replaces the units: no column is ever rendered as unit
   * audio, whatever the state of the columns before t. */
  if (const KLMR_abuf *clip = library_clip_of(spurt)) {
    if (lm->ltc[t].status != KLMR_LTC_STATUS_NOMINEE) return 0;
    play_library_clip(spurt, clip, t, last, abuf);
    return 1;
  }
  /* The first column to render: after the last one rendered. */
  int s = 0;
  for (int i = t; i >= 0; i--) {
    if (lm->ltc[i].status >= KLMR_LTC_STATUS_AUDIO) {
      s = i + 1;
      break;
    }
  }
  if (s > t || lm->ltc[s].status != KLMR_LTC_STATUS_NOMINEE) return 0;
  KLMR_dspctrl *ctrl = &am->dspctrl;
  if (!make_decode_state(spurt, am)) return 0;

  /* Column t itself with its no-break flag (its nominee may still change)
   * waits for a later call; that call renders every fixed column from s
   * on, no-break ones included. */
  if (t < last && lm->ltc[t].no_break) return 0;
  /* The last column to render: the end of the run of fixed columns from s
   * on, not past t. */
  int e = s - 1;
  for (int j = s; j <= t && lm->ltc[j].status == KLMR_LTC_STATUS_NOMINEE; j++) e = j;
  if (e < s) return 0;

  TkFeats tf;
  tk_feats(spurt, rate, &tf);
  /* Run ends: each column's end sample of the stretch of its recording
   * that runs on without a cut up to column e. */
  if (lm->ltc[e].nominee.row) lm->ltc[e].run_end = own_run_end(tf, &lm->ltc[e]);
  for (int i = e - 1; i >= 0; i--) {
    if (lm->ltc[i + 1].status >= KLMR_LTC_STATUS_AUDIO) break;
    KLMR_ltc *c = &lm->ltc[i], *n = &lm->ltc[i + 1];
    if (!c->nominee.row) continue;
    c->run_end = consecutive(tf, c, n) ? n->run_end : own_run_end(tf, c);
  }

  /* The buffer takes the store's rate before the utterance's first
   * samples, so pads and transcription times agree. */
  if (s == 0) {
    if (abuf->srate != rate) {
      KLMR_abuf_clear(abuf);
      abuf->srate = rate;
    }
    record_begin(spurt, abuf);
  }

  /* The unit before the first one rendered now: the last one rendered, as
   * its join left it when it was rendered by an earlier call (a context
   * rebuilt from its row would lack what the joins changed, and the output
   * would depend on how the fixed columns came in batches). */
  if (s == 0) spurt->audio_prev_col = -1;
  KLMR_audmgr_tkctx prev, cur;
  memset(&prev, 0, sizeof prev);
  prev.recording = "";
  int prev_col = -1;
  for (int i = s - 1; i >= 0; i--) {
    if (!lm->ltc[i].nominee.row) continue;
    prev_col = i;
    if (spurt->audio_prev && spurt->audio_prev_col == i)
      prev = *spurt->audio_prev;
    else
      column_context(spurt, tf, i, last, &prev, NULL);
    break;
  }
  if (!spurt->audio_prev)
    spurt->audio_prev = (KLMR_audmgr_tkctx *)KLUX_calloc(1, sizeof(KLMR_audmgr_tkctx));

  bool half = spurt->units_per_phone > 0;
  int method = track_method(ctrl);
  int32_t last_len = 0;
  for (int j = s; j <= e; j++) {
    KLMR_ltc *col = &lm->ltc[j];
    if (!col->nominee.row) {
      /* Fixed without a row: nothing to render. */
      col->status = KLMR_LTC_STATUS_AUDIO;
      continue;
    }
    int position = position_of(j, last);
    int32_t pad = 0;
    column_context(spurt, tf, j, last, &cur, &pad);
    /* A later call without the carried context rebuilds this unit's from
     * its row: the next join may then reach back as far as the row's
     * length. */
    int32_t row_len = cur.len;
    bool contiguous = strcmp(cur.recording, prev.recording) == 0 && cur.start == prev.end;
    KLMR_audmgr_join join;
    _audmgr_join_decide(ctrl, rate, j, contiguous, &prev, &cur, &join);
    /* After a pipe break the run is decoded afresh; the time-domain method
     * decodes it again from the run's first sample where the decode made
     * before the break does not reach, so it needs no fresh decode. */
    int fresh = contiguous && j > 0 && KLMR_ltcmgr_pipe(&lm->ltc[j - 1]);
    int contig_flag = contiguous && (!fresh || time_domain(ctrl));
    if (ctrl->dump && !ctrl->debug_print && method == 0) {
      _dump_audio(spurt, j, am, abuf, cur.recording, &prev, &cur, contig_flag, col->run_end, pad,
                  position, &join);
    } else {
      static const UnitMethod kMethods[] = {_add_audio2, _add_audio3, _add_audio4, _add_audio5,
                                            _add_audio_wave};
      UnitMethod run = ctrl->debug_print ? _print_audio : kMethods[method];
      run(spurt, am, abuf, cur.recording, &prev, &cur, contig_flag, col->run_end, pad, position,
          &join);
    }
    if (half)
      _add_hptrans(spurt, abuf, j, position, cur.len);
    else
      _add_trans(spurt, abuf, j, pad, position, cur.len, prev.dur2, cur.dur1);
    write_back(spurt, j, prev, prev_col, cur);
    col->status = KLMR_LTC_STATUS_AUDIO;
    last_len = cur.len > row_len ? cur.len : row_len;
    prev = cur;
    prev_col = j;
    if (spurt->audio_prev) {
      *spurt->audio_prev = cur;
      spurt->audio_prev_col = j;
    }
  }
  bool at_end = lm->ltc[last].status >= KLMR_LTC_STATUS_AUDIO;
  if (method != 0 && !at_end) {
    /* The track methods hold the audio until the last unit: the buffer's
     * samples from the utterance's start are placeholders that nothing may
     * rework, so the done count stays at the utterance's start. */
    int32_t b0 = spurt->audio_begin_set ? spurt->audio_begin_wav : 0;
    if (abuf->wav_done < b0) abuf->wav_done = b0;
    if (abuf->wav_done > b0) abuf->wav_done = b0 < abuf->wav_sz ? b0 : abuf->wav_sz;
  } else {
    set_done(abuf, ctrl, rate, last_len, at_end);
  }
  return 1;
}

}  // extern "C"
