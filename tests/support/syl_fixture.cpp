/*
 * Makes voices from a phone list and loads utterances with pronunciations written as text, then
 * prints the resulting syllables, phones and positions as strings for comparison.
 * syl_fixture_set_prons parses the tokens and appends phones through the spurt fixture, leaving
 * the utterance in the state that follows pronunciation, so that a test can run the next step
 * itself. The printing functions only read the utterance. SylUtt ties the two lifetimes together
 * and clears the utterance before loading.
 */
#include "tests/support/syl_fixture.h"

#include <sstream>

#include "support/spurt_fixture.h"

KLMR_voice *syl_fixture_voice(const std::vector<SylPhone> &phones,
                              const std::vector<std::string> &onsets, bool finish) {
  KLMR_voice *v = KLMR_voice_new_empty();
  if (!v) return nullptr;
  for (const SylPhone &p : phones) {
    KLMR_voice_set_phone(v, p.name.c_str(), -1, "x", 1, "y", 1, "z", 1, p.archiphone ? 1 : 0,
                         p.syllabic ? 1 : 0, 0, 0, 0, 0, 0, 0);
    int id = KLMR_voice_phone2pidx(v, p.name.c_str(), -1);
    // Phone ids start at 1, so the record of id 1 is phones[0].
    if (id > 0) v->phones[id - 1].avg_dur = p.avg_dur;
  }
  for (const std::string &o : onsets) KLMR_voice_set_onset(v, o.c_str(), (int)o.size());
  spurt_test_add_xml_names(v);
  KLMR_voice_finalise_model(v);
  if (finish) KLMR_voice_buildfinished(v);
  return v;
}

void syl_fixture_set_prons(KLMR_spurt *s, const std::vector<std::string> &prons) {
  while (s->no_words < (int)prons.size()) {
    // Missing words are named by their index, "w0", "w1" and so on, and start without phones;
    // words already present keep their text.
    std::string text = "w" + std::to_string(s->no_words);
    spurt_test_add_word(s, text.c_str(), {});
  }
  for (size_t w = 0; w < prons.size(); w++) {
    // Phones go behind those already in the array, so the word's range is set anew here and its
    // length is taken from the difference once the tokens are read.
    s->words[w].phone_first = s->no_phones;
    std::istringstream in(prons[w]);
    std::string tok;
    while (in >> tok) {
      if (tok == ".") {
        // The mark goes on the phone before the dot. A dot ahead of the first phone of the
        // utterance has nothing to mark and is skipped.
        if (s->no_phones > 0) s->phones[s->no_phones - 1].sylpos = -1;
        continue;
      }
      int stress = 0;
      // "e1" becomes phone "e" with stress 1. A token of one character is kept whole, so a lone
      // digit is looked up as a phone name.
      if (tok.size() > 1 && tok.back() >= '0' && tok.back() <= '9') {
        stress = tok.back() - '0';
        tok.pop_back();
      }
      KLMR_spurt_phone *p =
          spurt_test_add_phone(s, (int)w, KLMR_voice_phone2pidx(s->voice, tok.c_str(), (int)tok.size()));
      p->stress = (uint8_t)stress;
    }
    s->words[w].phone_no = s->no_phones - s->words[w].phone_first;
  }
  spurt_test_count_units(s);
  s->status = KLMR_SPURT_PRON_END;
}

static std::string syl_name(const KLMR_spurt *s, int sid) {
  // The sign of the id selects the dictionary: positive ids belong to the voice, negative ones to
  // this utterance. Zero means no name.
  if (sid > 0) return KLUX_dict_lookup_index(s->voice->sdict, sid);
  if (sid < 0) return KLUX_dict_lookup_index(s->sdict, sid);
  return "?";
}

static std::string join(const std::vector<std::string> &v) {
  std::string out;
  for (size_t i = 0; i < v.size(); i++) out += (i ? " " : "") + v[i];
  return out;
}

std::string syl_fixture_names(const KLMR_spurt *s) {
  std::vector<std::string> out;
  for (int y = 0; y < s->no_syls; y++) out.push_back(syl_name(s, s->syls[y].sid));
  return join(out);
}

std::string syl_fixture_records(const KLMR_spurt *s) {
  std::vector<std::string> out;
  for (int y = 0; y < s->no_syls; y++) {
    const KLMR_spurt_syl &r = s->syls[y];
    out.push_back(syl_name(s, r.sid) + ":" + std::to_string(r.word) + ":" +
                  std::to_string(r.phone_first) + ":" + std::to_string(r.phone_no) + ":" +
                  std::to_string(r.stress));
  }
  return join(out);
}

std::string syl_fixture_positions(const KLMR_spurt *s) {
  std::vector<std::string> out;
  for (int i = 0; i < s->no_phones; i++)
    out.push_back(std::to_string(s->phones[i].syl) + "/" + std::to_string(s->phones[i].sylpos));
  return join(out);
}

std::string syl_fixture_word_syls(const KLMR_spurt *s) {
  std::vector<std::string> out;
  for (int w = 0; w < s->no_words; w++)
    out.push_back(std::to_string(s->words[w].syl_first) + "/" +
                  std::to_string(s->words[w].syl_no));
  return join(out);
}

std::string syl_fixture_phones(const KLMR_spurt *s) {
  std::vector<std::string> out;
  for (int i = 0; i < s->no_phones; i++) {
    std::string t = KLMR_voice_pidx2phone(s->voice, s->phones[i].pidx);
    t += std::to_string(s->phones[i].stress);
    if (s->phones[i].sylpos == -1) t += ".";
    out.push_back(t);
  }
  return join(out);
}

SylUtt::SylUtt(KLMR_voice *voice) : v(voice), s(voice ? KLMR_spurt_new(voice) : nullptr) {}

SylUtt::~SylUtt() {
  // The utterance refers to its voice, so it is deleted first.
  KLMR_spurt_delete(s);
  KLMR_voice_delete(v);
}

void SylUtt::load(const std::vector<std::string> &prons) {
  KLMR_spurt_clear(s);
  syl_fixture_set_prons(s, prons);
}
