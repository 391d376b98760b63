/* Annotated utterance XML: writes the utterance back in the reader's own
 * vocabulary, with what the stages have found so far (pronunciations and
 * syllable marks, targets, selected values, multipliers, token ids), so
 * that it can be read again, edited and re-synthesized. */
#include <math.h>
#include <string.h>

#include "src/search/lattice.h"
#include "src/utt/spurt_private.h"
#include "src/voice/voice.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/c_locale.h"

namespace {

/* Element and attribute ids the writer compares against. */
struct Ids {
  int sig, lex, usel, mark; /* element ids, 0 when neither dictionary has the name */
  int name, offset;         /* attribute ids of a mark */
};

int lookup(const KLUX_dict *d, const char *s) {
  return d ? KLUX_dict_lookup_word(d, s, (int)strlen(s)) : 0;
}

/* The voice's id for a name, else the utterance's own. */
int element_id(const KLMR_spurt *s, const char *name) {
  int id = lookup(s->voice->xdict, name);
  return id ? id : lookup(s->xdict, name);
}
int attrib_id(const KLMR_spurt *s, const char *name) {
  int id = lookup(s->voice->adict, name);
  return id ? id : lookup(s->adict, name);
}

Ids make_ids(const KLMR_spurt *s) {
  Ids ids;
  ids.sig = element_id(s, "sig");
  ids.lex = element_id(s, "lex");
  ids.usel = element_id(s, "usel");
  ids.mark = element_id(s, KLMR_XML_BOOKMARK);
  ids.name = attrib_id(s, KLMR_XML_NAME);
  ids.offset = attrib_id(s, KLMR_XML_OFFSET);
  return ids;
}

/* Element record of tag instance k, NULL when out of range. */
const KLMR_spurt_tag *inst_tag(const KLMR_spurt *s, int k) {
  if (k < 0 || k >= s->no_tinst) return nullptr;
  int e = s->tinst[k].tag;
  return (e >= 0 && e < s->no_tags) ? &s->tags[e] : nullptr;
}

bool is_elem(const KLMR_spurt_tag *t, int id) { return t && id && t->name == id; }

/* Attribute pair a of element t: name and value texts; false past the array. */
bool pair_at(const KLMR_spurt *s, const KLMR_spurt_tag *t, int a, const char **name, const char **value,
             int *name_id) {
  int slot = t->att_first + 2 * a;
  if (slot < 0 || slot + 1 >= s->no_atts) return false;
  *name_id = s->atts[slot];
  *name = _lookup_xml_attrib(s, s->atts[slot]);
  *value = KLUX_dict_lookup_index(s->vdict, s->atts[slot + 1]);
  return true;
}

/* A mark's name (NULL without one) and offset in seconds (0 when absent). */
float mark_info(const KLMR_spurt *s, const Ids &ids, const KLMR_spurt_tag *t, const char **name) {
  *name = nullptr;
  float offset = 0.0f;
  bool have_offset = false;
  for (int a = 0; a < t->att_no; a++) {
    const char *n, *v;
    int id;
    if (!pair_at(s, t, a, &n, &v, &id)) break;
    if (ids.name && id == ids.name && !*name) {
      *name = v;
    } else if (ids.offset && id == ids.offset && !have_offset) {
      double d = tess_strtod_c(v, NULL);
      if (isfinite(d) && d >= 0.0 && d <= 1e6) offset = (float)d;
      have_offset = true;
    }
  }
  return offset;
}

class Writer {
 public:
  explicit Writer(KLMR_spurt *s) : s_(s), out_(s->spurtxml), ids_(make_ids(s)) {}
  void run();

 private:
  KLMR_spurt *s_;
  KLMR_buf *out_;
  Ids ids_;
  int open_sigs_ = 0; /* sig elements written open and not yet closed */
  bool word_ends_ = false; /* mark syllable ends at word ends too (see put_phonemes) */

  void put(const char *t) { KLMR_buf_add(out_, t); }
  void put_attr(const char *name, const char *value);
  void put_num(float v) {
    char buf[32];
    KLUX_ftoa(buf, 30, 3, 'f', v);
    put(buf);
  }
  void put_int(int v) {
    char buf[32];
    KLUX_itoa(v, buf, 30);
    put(buf);
  }
  void put_break(int type, float t);
  void put_mark_line(const char *name);
  void put_spurt_start();
  void put_leading_pause();
  void put_word(int w);
  void put_sig_starts(const KLMR_spurt_words *wd);
  void put_sig_ends(const KLMR_spurt_words *wd);
  void put_elem_attrs(const KLMR_spurt_words *wd, int elem, bool usel);
  void put_usel_start(int w);
  void put_computed(int w);
  void put_phonemes(const KLMR_spurt_words *wd);
  void put_inline_marks(int w);
  void put_trailing_pause();
};

/* A value holding a double quote is quoted with single quotes, so that the
 * reader ends it where it really ends. */
void Writer::put_attr(const char *name, const char *value) {
  const char *q = strchr(value, '"') ? "'" : "\"";
  put(" ");
  put(name);
  put("=");
  put(q);
  put(value);
  put(q);
}

void Writer::put_break(int type, float t) {
  put("\t\t<break type=\"");
  put_int(type);
  put("\" time=\"");
  put_num(t);
  put("\"/>\n");
}

void Writer::put_mark_line(const char *name) {
  put("\t\t<mark");
  put_attr("name", name);
  put("/>\n");
}

void Writer::put_spurt_start() {
  static const char *const kNames[5] = {"spurt_id", "speaker_id", "paragraph_no", "sentence_no", "genre"};
  static const char *const kDefaults[5] = {"unknown", "unknown", "0000", "000", "-"};
  put("<spurt");
  for (int i = 0; i < 5; i++) {
    int absent;
    const char *v = KLMR_spurt_search_tag_attrib(s_, -1, "spurt", 5, kNames[i], (int)strlen(kNames[i]), &absent);
    put_attr(kNames[i], (v && v[0]) ? v : kDefaults[i]);
  }
  put(">\n\t<pause>\n");
}

void Writer::put_leading_pause() {
  float last = 0.0f;
  for (int i = 0; i < s_->pre_no; i++) {
    const KLMR_spurt_tag *t = inst_tag(s_, s_->pre_first + i);
    if (!is_elem(t, ids_.mark)) continue;
    const char *name;
    float offset = mark_info(s_, ids_, t, &name);
    if (offset > last) {
      put_break(s_->pre_break, offset - last);
      last = offset;
    }
    if (name && name[0]) put_mark_line(name);
  }
  if (s_->pre_pau > last || s_->pre_no == 0) put_break(s_->pre_break, s_->pre_pau - last);
  put("\t</pause>\n\t<speech>\n");
}

/* One start per sig element that starts on this word, outermost first. */
void Writer::put_sig_starts(const KLMR_spurt_words *wd) {
  for (int i = 0; i < wd->tinst_no; i++) {
    int k = wd->tinst_first + i;
    const KLMR_spurt_tag *t = inst_tag(s_, k);
    if (!is_elem(t, ids_.sig)) continue;
    int st = s_->tinst[k].state;
    if (st != KLMR_TAG_START && st != KLMR_TAG_STARTEND) continue;
    put("\t\t<sig");
    for (int a = 0; a < t->att_no; a++) {
      const char *n, *v;
      int id;
      if (!pair_at(s_, t, a, &n, &v, &id)) break;
      put_attr(n, v);
    }
    put(">\n");
    open_sigs_++;
  }
}

/* One end per sig element that ends on this word. */
void Writer::put_sig_ends(const KLMR_spurt_words *wd) {
  for (int i = 0; i < wd->tinst_no; i++) {
    int k = wd->tinst_first + i;
    if (!is_elem(inst_tag(s_, k), ids_.sig)) continue;
    int st = s_->tinst[k].state;
    if ((st == KLMR_TAG_END || st == KLMR_TAG_STARTEND) && open_sigs_ > 0) {
      put("\t\t</sig>\n");
      open_sigs_--;
    }
  }
}

/* Attributes that the writer replaces by computed lists at this status, or
 * that describe a finished search and are never carried over. */
bool excluded_usel(const char *name, int status) {
  static const char *const kTargets[3] = {"dur_tgt", "f0_tgt", "nrg_tgt"};
  static const char *const kResults[6] = {"f0_usel", "dur_usel", "nrg_usel", "f0_dsp", "dur_dsp", "nrg_dsp"};
  for (const char *t : kResults)
    if (!strcmp(name, t)) return true;
  if (status > KLMR_SPURT_PROS_START)
    for (const char *t : kTargets)
      if (!strcmp(name, t)) return true;
  return status == KLMR_SPURT_LTC_END && !strcmp(name, "tkid");
}

/* The forcing step reads the last of these, every other reader the first. */
bool last_wins(const char *name) { return !strcmp(name, "f0_force") || !strcmp(name, "dur_force"); }

/* The attributes of every instance of element elem on the word, each name
 * once: the first value, or for last-wins names the last value, written
 * where the name first appears. */
void Writer::put_elem_attrs(const KLMR_spurt_words *wd, int elem, bool usel) {
  for (int i = 0; i < wd->tinst_no; i++) {
    const KLMR_spurt_tag *t = inst_tag(s_, wd->tinst_first + i);
    if (!is_elem(t, elem)) continue;
    for (int a = 0; a < t->att_no; a++) {
      const char *n, *v;
      int id;
      if (!pair_at(s_, t, a, &n, &v, &id)) break;
      if (usel ? excluded_usel(n, s_->status)
               : (!strcmp(n, "phonemes") && s_->status > KLMR_SPURT_PRON_START))
        continue;
      /* Seen before, on this element or an earlier one? */
      bool seen = false;
      const char *value = v;
      for (int i2 = 0; i2 <= i && !seen; i2++) {
        const KLMR_spurt_tag *t2 = inst_tag(s_, wd->tinst_first + i2);
        if (!is_elem(t2, elem)) continue;
        int lim = i2 == i ? a : t2->att_no;
        for (int a2 = 0; a2 < lim; a2++) {
          const char *n2, *v2;
          int id2;
          if (!pair_at(s_, t2, a2, &n2, &v2, &id2)) break;
          if (id2 == id) {
            seen = true;
            break;
          }
        }
      }
      if (seen) continue;
      if (usel && last_wins(n)) {
        for (int i2 = i; i2 < wd->tinst_no; i2++) {
          const KLMR_spurt_tag *t2 = inst_tag(s_, wd->tinst_first + i2);
          if (!is_elem(t2, elem)) continue;
          for (int a2 = (i2 == i ? a + 1 : 0); a2 < t2->att_no; a2++) {
            const char *n2, *v2;
            int id2;
            if (!pair_at(s_, t2, a2, &n2, &v2, &id2)) break;
            if (id2 == id) value = v2;
          }
        }
      }
      put_attr(n, value);
    }
  }
}

/* Token id of column t's nominee; -1 without a lattice, column or fixed
 * token (so that a rerun forces nothing there). */
int nominee_tkid(KLMR_spurt *s, int t) {
  KLMR_ltc_slot *slot = KLMR_ltcmgr_nominee(KLMR_ltcmgr_get_ltc(s, t));
  return (slot && slot->row) ? slot->tkid : -1;
}

/* The lists computed by the stages, one value (or pair) per phone. */
void Writer::put_computed(int w) {
  const KLMR_spurt_words *wd = &s_->words[w];
  int first = wd->phone_first, count = wd->phone_no;
  if (first < 0 || count < 0 || first > s_->no_phones || count > s_->no_phones - first) count = 0;
  const KLMR_spurt_phone *ph = s_->phones + first;

  auto list = [&](const char *name, auto each) {
    put(" ");
    put(name);
    put("=\"");
    for (int i = 0; i < count; i++) {
      if (i) put(" ");
      each(ph[i]);
    }
    put("\"");
  };
  auto opt = [&](float v) {
    if (v > 0.0f)
      put_num(v);
    else
      put("-");
  };

  if (s_->status > KLMR_SPURT_PROS_START) {
    list("dur_tgt", [&](const KLMR_spurt_phone &p) { put_num(p.dur); });
    list("f0_tgt", [&](const KLMR_spurt_phone &p) { put_num(p.f0h1); put(" "); put_num(p.f0h2); });
    list("nrg_tgt", [&](const KLMR_spurt_phone &p) { put_num(p.lognrg); });
  }
  if (s_->status != KLMR_SPURT_LTC_END) return;
  list("dur_usel", [&](const KLMR_spurt_phone &p) { put_num(p.usel_dur); });
  list("f0_usel", [&](const KLMR_spurt_phone &p) { put_num(p.usel_f0a); put(" "); put_num(p.usel_f0b); });
  list("nrg_usel", [&](const KLMR_spurt_phone &p) { put_num(p.usel_nrg); });
  list("dur_dsp", [&](const KLMR_spurt_phone &p) { opt(p.dsp_dur); });
  list("f0_dsp", [&](const KLMR_spurt_phone &p) {
    if (p.dsp_f0a > 0.0f) {
      put_num(p.dsp_f0a);
      put(" ");
      put_num(p.dsp_f0b);
    } else {
      put("- -");
    }
  });
  list("nrg_dsp", [&](const KLMR_spurt_phone &p) { opt(p.dsp_amp); });

  /* The ids are listed in the layout the forced-id reader reads back: from
   * the column of the word's first unit on, one id per column.  A diphone
   * word's phone p names column p; a half-phone word's phone p names its
   * two half columns 2p + 1 and 2p + 2.  The last word, which ends with
   * the utterance's last phone, also carries the last column (n, or
   * 2n + 1), so that every column but a half-phone lattice's leading pause
   * half (which follows from the forced columns) is named once. */
  const int k = s_->units_per_phone;
  const int units = k == 0 ? 1 : k;
  const int start = k == 0 ? first : k * first + 1;
  int ids = count * units;
  if (w == s_->no_words - 1 && first + count == s_->no_phones) ids++;
  put(" tkid=\"");
  for (int i = 0; i < ids; i++) {
    if (i) put(" ");
    put_int(nominee_tkid(s_, start + i));
  }
  put("\"");
}

void Writer::put_usel_start(int w) {
  put(open_sigs_ ? "\t\t\t<usel" : "\t\t<usel");
  put_elem_attrs(&s_->words[w], ids_.usel, true);
  put_computed(w);
  put(">\n");
}

bool syl_starts(const KLMR_spurt *s, int i) {
  if (i < 0 || i >= s->no_phones) return false;
  int sy = s->phones[i].syl;
  return sy >= 0 && sy < s->no_syls && s->syls[sy].phone_first == i;
}

/* Whether a syllable starts inside a word somewhere in the utterance. */
bool any_inner_syl_start(const KLMR_spurt *s) {
  /* (before syllabification the pronunciation's marks are written as they are) */
  if (s->status < KLMR_SPURT_SYL_END) return false;
  for (int i = 1; i < s->no_phones; i++)
    if (s->phones[i].word == s->phones[i - 1].word && syl_starts(s, i)) return true;
  return false;
}

/* Whether phone i ends a syllable: from syllabification on, by the
 * syllable records; before it, by the pronunciation's own marks. */
bool ends_syl(const KLMR_spurt *s, int i) {
  if (i < 0 || i >= s->no_phones) return false;
  if (s->status >= KLMR_SPURT_SYL_END) return syl_starts(s, i + 1);
  return s->phones[i].sylpos == -1;
}

/* Phone names with stress digits; " . " where a syllable ends inside the
 * word.  A pronunciation holding a syllable mark makes the reader's
 * syllables follow the marks alone, so the ends at word ends are written
 * too (" ." after the word's last phone): before syllabification every
 * mark the pronunciation had, after it, once any word holds a mark, every
 * syllable end but the utterance's last. */
void Writer::put_phonemes(const KLMR_spurt_words *wd) {
  int first = wd->phone_first, count = wd->phone_no;
  if (first < 0 || count < 0 || first > s_->no_phones || count > s_->no_phones - first) count = 0;
  put(" phonemes=\"");
  for (int i = first; i < first + count; i++) {
    const KLMR_spurt_phone *p = &s_->phones[i];
    if (i > first) put(ends_syl(s_, i - 1) ? " . " : " ");
    put(KLUX_dict_lookup_index(s_->pdict, p->pidx));
    char stress[2] = {(char)('0' + p->stress), 0};
    put(stress);
  }
  int last = first + count - 1;
  bool word_end = s_->status >= KLMR_SPURT_SYL_END ? word_ends_ && last + 1 < s_->no_phones : true;
  if (count > 0 && word_end && ends_syl(s_, last)) put(" .");
  put("\"");
}

/* Marks attached to the word.  On every word but the last they stand at
 * the word's end whatever their offset (the transcription puts them
 * there); on the last word those with an offset go to the trailing pause. */
void Writer::put_inline_marks(int w) {
  const KLMR_spurt_words *wd = &s_->words[w];
  bool last_word = w == s_->no_words - 1;
  for (int i = 0; i < wd->tinst_no; i++) {
    const KLMR_spurt_tag *t = inst_tag(s_, wd->tinst_first + i);
    if (!is_elem(t, ids_.mark)) continue;
    const char *name;
    float offset = mark_info(s_, ids_, t, &name);
    if (!name || !name[0] || (last_word && offset > 0.0f)) continue;
    put("<mark");
    put_attr("name", name);
    put("/>");
  }
}

void Writer::put_word(int w) {
  const KLMR_spurt_words *wd = &s_->words[w];
  put_sig_starts(wd);
  put_usel_start(w);
  put(open_sigs_ ? "\t\t\t\t<lex" : "\t\t\t<lex");
  put_elem_attrs(wd, ids_.lex, false);
  if (s_->status > KLMR_SPURT_PRON_START) put_phonemes(wd);
  put(">");
  put(_lookup_word(s_, wd->wid));
  put("</lex>");
  put_inline_marks(w);
  put("\n");
  put(open_sigs_ ? "\t\t\t</usel>\n" : "\t\t</usel>\n");
  put_sig_ends(wd);
}

void Writer::put_trailing_pause() {
  int first, count;
  bool words = s_->no_words > 0;
  if (words) {
    first = s_->words[s_->no_words - 1].tinst_first;
    count = s_->words[s_->no_words - 1].tinst_no;
  } else {
    first = s_->pending_first;
    count = s_->pending_no;
  }
  float last = 0.0f;
  for (int i = 0; i < count; i++) {
    const KLMR_spurt_tag *t = inst_tag(s_, first + i);
    if (!is_elem(t, ids_.mark)) continue;
    const char *name;
    float offset = mark_info(s_, ids_, t, &name);
    if (!name || !name[0] || (words && !(offset > 0.0f))) continue;
    if (offset > last) {
      put_break(s_->pst_break, offset - last);
      last = offset;
    }
    put_mark_line(name);
  }
  /* An unset post break type (-1: no break after the first word, so no
   * post pause either) is left unset: the reader refuses a break of type
   * -1 and would take type 4 instead. */
  if ((s_->pst_pau > last || count == 0) && s_->pst_break >= 0)
    put_break(s_->pst_break, s_->pst_pau - last);
  put("\t</pause>\n</spurt>\n");
}

void Writer::run() {
  word_ends_ = any_inner_syl_start(s_);
  put_spurt_start();
  put_leading_pause();
  for (int w = 0; w < s_->no_words; w++) put_word(w);
  /* A sig left open by its input is closed inside the speech. */
  for (; open_sigs_ > 0; open_sigs_--) put("\t\t</sig>\n");
  put("\t</speech>\n\n\t<pause>\n");
  put_trailing_pause();
}

}  // namespace

extern "C" {

void KLMR_spurt_set_spurtxml(KLMR_spurt *spurt) {
  if (!spurt || !spurt->voice || spurt->status < KLMR_SPURT_XML_END) return;
  Writer(spurt).run();
}

}  // extern "C"
