/*
 * Builds small voices and hand-made utterances whose feature values a test can work out by hand. A
 * test makes a voice, declares labels on it, finishes the features, then fills an utterance of
 * that voice and reads features back as text. Labels have to be declared before the features are
 * finished. Filling also adds words and syllables to the voice's own dictionaries, so utterances
 * on one voice share those ids.
 */
#include "tests/support/feat_fixture.h"

#include <string.h>

#include "toolkit/oswrappers.h"

// Phones are registered in this order and ids follow position, so a name inserted in the middle
// shifts every later id.
const char *const kFeatPhones[13] = {"#", "e", "t", "k", "s", "a", "n", "m", "ng", "r", "rr", "l", "i"};

// The phones and XML names go in before the model is finalised, and the feature manager is added
// after it, ready for feat_test_declare. Returns null when the empty voice cannot be made.
KLMR_voice *feat_test_voice(int unittype) {
  KLMR_voice *v = KLMR_voice_new_empty();
  if (!v) return nullptr;
  KLMR_voice_set_unittype(v, unittype);
  for (const char *p : kFeatPhones) {
    int syllabic = !strcmp(p, "e") || !strcmp(p, "a") || !strcmp(p, "i");
    KLMR_voice_set_phone(v, p, (int)strlen(p), "x", 1, "y", 1, "z", 1, 0, syllabic, 0, 0, 0, 0, 0, 0);
  }
  // Two different values in two slots let a test tell the slots apart.
  KLMR_voice_set_phone_param(v, "s", 1, 0, 3);
  KLMR_voice_set_phone_param(v, "s", 1, 1, 7);
  for (const char *t : KLMR_XML_TAGS_LBL) KLMR_voice_add_xml(v, t, (int)strlen(t));
  for (const char *a : KLMR_XML_ATTRIB_LBL) KLMR_voice_add_xmlatt(v, a, (int)strlen(a));
  const char *more[] = {"genre", "phrases", "phrase", "spurt_id", "utt_syls", "utt_words",
                        "pre_syls", "pst_syls", "pre_words", "pst_words"};
  for (const char *a : more) KLMR_voice_add_xmlatt(v, a, (int)strlen(a));
  KLMR_voice_finalise_model(v);
  KLMR_featmgr_add_featmgr(v, KLMR_FX_NUM);
  return v;
}

int feat_test_pid(KLMR_voice *v, const char *name) { return KLMR_voice_phone2pidx(v, name, (int)strlen(name)); }

// The three lists share no label, so at most one loop sets the kind: "hp_s1" becomes "syllable",
// while a label in none of them keeps the empty kind.
void feat_test_declare(KLMR_voice *v, const char *label) {
  static const char *const phone[] = {"p0", "p1", "p2", "p3", "p4", "hp_p0", "hp_p1", "hp_pp1",
                                      "hp_p2", "hp_p3", "hp_d", "nuc_sp2"};
  static const char *const syl[] = {"sp1", "sp2", "s0p1", "s3p2", "hp_s0", "hp_s1", "hp_s2"};
  static const char *const word[] = {"wp1", "wp2", "hp_w0", "hp_w1", "hp_w2"};
  const char *kind = "";
  for (const char *l : phone)
    if (!strcmp(l, label)) kind = "phone";
  for (const char *l : syl)
    if (!strcmp(l, label)) kind = "syllable";
  for (const char *l : word)
    if (!strcmp(l, label)) kind = "word";
  KLMR_featmgr_set_feat(v, label, (int)strlen(label), kind, (int)strlen(kind), 3);
}

// Two passes put the run features first, so their order is the same with or without the build
// features.
void feat_test_declare_all(KLMR_voice *v, bool with_build) {
  for (int i = 0; i < KLMR_FX_NUM; i++)
    if (!KLMR_FX_BUILD[i]) feat_test_declare(v, KLMR_FX_LBL[i]);
  if (with_build)
    for (int i = 0; i < KLMR_FX_NUM; i++)
      if (KLMR_FX_BUILD[i]) feat_test_declare(v, KLMR_FX_LBL[i]);
}

void feat_test_finish(KLMR_voice *v, bool keep_building) {
  KLMR_voice_finalise_features(v);
  if (!keep_building) KLMR_voice_buildfinished(v);
}

template <typename T>
static void ensure(T **arr, int32_t *cap, int need) {
  // Grows to exactly the size needed and never shrinks. The old block is freed, so pointers into
  // it must not be kept across the call.
  if (need <= *cap) return;
  T *fresh = static_cast<T *>(KLUX_calloc(sizeof(T), (size_t)need));
  memcpy(fresh, *arr, sizeof(T) * (size_t)*cap);
  KLUX_free(*arr);
  *arr = fresh;
  *cap = need;
}

// Both arrays are sized before the main loop because rec and srec point into them. Words,
// syllables and phones refer to each other by index, as a first position and a count.
void feat_test_fill(KLMR_spurt *s, const std::vector<FeatWord> &words) {
  KLMR_voice *v = s->voice;
  // Words below this count keep the id the parser gave them; only their frequency and their
  // syllable and phone ranges are rewritten.
  int parsed = s->no_words;
  ensure(&s->words, &s->word_cap, (int)words.size());
  int nsyl = 0;
  for (const FeatWord &w : words) nsyl += (int)w.syls.size();
  ensure(&s->syls, &s->syl_cap, nsyl);
  s->no_syls = 0;
  s->no_phones = 0;
  for (size_t wi = 0; wi < words.size(); wi++) {
    const FeatWord &w = words[wi];
    KLMR_spurt_words *rec = &s->words[wi];
    if ((int)wi >= parsed) {
      memset(rec, 0, sizeof *rec);
      rec->wid = KLUX_dict_add_entry(v->wdict, w.text, (int)strlen(w.text));
    }
    rec->freq = w.freq;
    rec->syl_first = s->no_syls;
    rec->syl_no = (int)w.syls.size();
    rec->phone_first = s->no_phones;
    for (const FeatSyl &sy : w.syls) {
      KLMR_spurt_syl *srec = &s->syls[s->no_syls];
      std::string name;
      // Joins the phone names with underscores, so k, a, n becomes the dictionary entry "k_a_n".
      for (const FeatPhone &p : sy.phones) name += std::string(name.empty() ? "" : "_") + p.name;
      srec->word = (int)wi;
      srec->sid = KLUX_dict_add_entry(v->sdict, name.c_str(), (int)name.size());
      srec->phone_first = s->no_phones;
      srec->phone_no = (int)sy.phones.size();
      srec->stress = sy.stress;
      for (const FeatPhone &p : sy.phones) {
        /* Utterances here stay within the initial phone capacity, so the
         * feature matrix made with the utterance fits. */
        if (s->no_phones >= s->phone_cap) return;
        KLMR_spurt_phone *ph = &s->phones[s->no_phones];
        memset(ph, 0, sizeof *ph);
        int k = s->no_phones;
        ph->word = (int)wi;
        ph->syl = s->no_syls;
        ph->pidx = feat_test_pid(v, p.name);
        ph->sylpos = p.code;
        ph->stress = (uint8_t)sy.stress;
        // Multiples of 1/16 are exact in a float; the third phone (k = 2) gets 0.1875.
        ph->dur = 0.0625f * (float)(k + 1);
        ph->f0h1 = 100.0f + k;
        ph->f0h2 = 110.0f + k;
        ph->lognrg = 2.5f + k;
        // Slot 5 of the third phone holds 3005, so a value shows both its phone and its slot.
        for (int j = 0; j < KLMR_SPURT_HTSC_SIZE; j++) ph->htsc[j] = 1000 * (k + 1) + j;
        s->no_phones++;
      }
      s->no_syls++;
    }
    rec->phone_no = s->no_phones - rec->phone_first;
  }
  s->no_words = (int)words.size();
  for (int j = 0; j < KLMR_SPURT_HTSC_SIZE; j++) {
    s->pre_htsc[j] = 100 + j;
    s->pst_htsc[j] = 200 + j;
  }
  int k = s->units_per_phone;
  // Four phones give 10 units at two units per phone, and 5 when units_per_phone is 0.
  s->no_units = k > 0 ? k * s->no_phones + 2 : s->no_phones + 1;
  s->status = KLMR_SPURT_PROS_END;
}

// Returns "?" for an undeclared label or a missing row. A negative u builds a row that is freed
// here, while the row from KLMR_spurt_tgt is only read.
std::string feat_test_value(KLMR_spurt *s, const char *label, int u) {
  KLMR_feat *item = KLMR_feat_featstr(s->voice, label, (int)strlen(label));
  if (!item) return "?";
  int32_t *tmp = nullptr;
  const int32_t *row;
  if (u < 0) {
    tmp = KLMR_featmgr_fx_lidx(s, u);
    row = tmp;
  } else {
    row = KLMR_spurt_tgt(s, u);
  }
  if (!row) return "?";
  std::string out;
  int w = KLMR_FX_WIDTH[item->aidx];
  for (int c = 0; c < w; c++) {
    int32_t v = row[item->offset + c];
    if (c) out += ",";
    if (KLMR_feat_gettype(item) == KLMR_FX_TYPE_DICT)
      out += KLMR_feat_int2ext_dict(item, v);
    else
      out += std::to_string(v);
  }
  KLUX_free(tmp);
  return out;
}
