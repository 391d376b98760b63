// The voice build; see voice_build.h.  The steps follow the engine's build
// mode: phones and dictionaries, onsets, lexicon and letter-to-sound, the
// feature set, the audio store and per recording its utterances through
// the front end with their build data, type statistics, next-best links,
// the cost model, finishing and the image writer.
#include "tools/voicebuild/voice_build.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>

#include "src/audio/audmgr.h"
#include "src/cost/cf.h"
#include "src/features/features.h"
#include "src/front/KLMR_app.h"
#include "src/front/aphone.h"
#include "src/front/lexicon.h"
#include "src/front/lts.h"
#include "src/front/prosody.h"
#include "src/front/spurt_pron.h"
#include "src/front/syl.h"
#include "src/utt/KLMR_array.h"
#include "src/utt/KLMR_buf.h"
#include "src/utt/spurt.h"
#include "src/voice/voice_header.h"
#include "src/voice/voice_image.h"
#include "tools/voicebuild/analysis.h"

namespace vb {
namespace {

// Builds one voice image from the recordings, the lexicon and the learned spelling rules. A single
// voice object is filled step by step: phones, dictionaries and features come before the
// recordings, whose stretches of speech are then turned into units. Meanwhile sums of durations,
// energies and F0 gather in the builder; afterwards they become averages, unit types without
// examples are linked to similar ones, and the cost model and image follow. A failing step ends
// the build with a message and an empty result, whereas a stretch that does not match its labels
// is only skipped.
int S(const char *s) { return (int)strlen(s); }
int S(const std::string &s) { return (int)s.size(); }

struct FeatDecl {
  const char *name, *kind;
  int precision;
};

// Run features: the diphone's phones with one more on each side, the left
// phone's duration, the two F0 halves and energy, the stresses of both
// phones' syllables and whether a word boundary lies between them; build features: source
// times, pitch marks, recording, F0 and spectra at the unit's ends.
const FeatDecl kRunFeats[] = {{"p0", "phone", 0},   {"p1", "phone", 0},  {"p2", "phone", 0},
                              {"p3", "phone", 0},   {"durp1", "", 3},    {"f0dh1", "", 1},
                              {"f0dh2", "", 1},     {"nrgp1", "", 2},    {"str_sp1", "", 0},
                              {"str_sp2", "", 0},   {"bnd_w", "", 0}};
const int kSrcPrecision = 5;
const FeatDecl kBuildFeats[] = {
    {"srcs", "", kSrcPrecision},   {"srcm", "", kSrcPrecision},   {"srce", "", kSrcPrecision},
    {"vce_p1", "", kSrcPrecision}, {"vce_p2", "", kSrcPrecision}, {"sptid", "", 0},
    {"f0p1", "", 1},               {"f0p2", "", 1},               {"lsf12p1", "", 0},
    {"lsf12p2", "", 0}};

const double kMarkGap = 0.015;  // seconds: a pitch mark further away means unvoiced

// Returning false lets a caller set the message and leave in one statement; a later call replaces
// the message.
bool fail(std::string *err, const std::string &what) {
  *err = "voicebuild: " + what;
  return false;
}

// Seconds of a sample position, half a sample in, so that fixed point and
// the audio step's conversion give the sample back.
float sec(int sample, int rate) { return (float)((sample + 0.5) / rate); }

// One stretch of speech between pauses: its phone labels (with the pause
// before and after) and its words.
struct Group {
  // lead and tail have zero length where the recording starts or ends without a pause.
  Label lead, tail;
  std::vector<Label> phones;
  std::vector<Label> words;
};

std::vector<Group> groups_of(const Recording &r, const std::string &pause) {
  std::vector<Group> out;
  const std::vector<Label> &p = r.phones;
  size_t i = 0;
  while (i < p.size()) {
    if (p[i].name == pause) {
      i++;
      continue;
    }
    Group g;
    // At the start of the recording an empty pause is made up at the phone's own start, so that
    // the first unit still has a left side.
    g.lead = i > 0 ? p[i - 1] : Label{p[i].start, p[i].start, pause};
    while (i < p.size() && p[i].name != pause) g.phones.push_back(p[i++]);
    g.tail = i < p.size() ? p[i] : Label{g.phones.back().end, g.phones.back().end, pause};
    // The slack of a tenth of a millisecond absorbs rounding, so a word that ends with the
    // stretch's last phone is not lost.
    for (const Label &w : r.words)
      if (w.start >= g.phones.front().start - 1e-4 && w.end <= g.phones.back().end + 1e-4)
        g.words.push_back(w);
    out.push_back(g);
  }
  return out;
}

// Works on one character at a time, so the ampersand of an inserted entity is not escaped again.
std::string xml_escape(const std::string &s) {
  std::string o;
  for (char c : s) {
    if (c == '&') o += "&amp;";
    else if (c == '<') o += "&lt;";
    else if (c == '>') o += "&gt;";
    else if (c == '"') o += "&quot;";
    else o += c;
  }
  return o;
}

// Owns the voice for one build. It keeps references to the input and the phone list and a pointer
// to the error text, which must all outlive it. run creates the voice and does not reset the sums,
// so each build needs its own Builder.
class Builder {
 public:
  Builder(const BuildInput &in, const std::vector<std::string> &phones, std::string *err)
      : in_(in), phones_(phones), err_(err) {}
  ~Builder() { KLMR_voice_delete(v_); }
  std::vector<uint8_t> run(int codec);

 private:
  bool is_vowel(const std::string &p) const { return in_.lex->vowels.count(p) != 0; }
  bool setup_phones();
  bool setup_lexicon();
  bool setup_features();
  bool add_recordings(int codec);
  bool add_group(KLMR_spurt *s, const Recording &r, const Group &g);
  std::string word_pron(const Recording &r, const Label &w) const;
  void set_statistics();
  bool link_next_best();
  bool add_cost_model();
  std::vector<uint8_t> image();

  const BuildInput &in_;
  const std::vector<std::string> &phones_;
  std::string *err_;
  KLMR_voice *v_ = nullptr;
  // Per unit type (left, right phone id): sums of the left and right
  // phones' log energies; per phone: durations.
  std::map<std::pair<int, int>, std::pair<double, double>> nrg1_, nrg2_;
  // Number of units per type; it divides both energy sums.
  std::map<std::pair<int, int>, int> type_n_;
  std::map<int, std::pair<double, int>> dur_, nrg_phone_;
  // First and last voiced F0 of each stretch, in Hz; a stretch without voicing adds nothing.
  std::vector<double> f0_start_, f0_end_;
  // skipped_ is part of groups_, so units exist only if groups_ is larger.
  int groups_ = 0, skipped_ = 0;
};

bool Builder::setup_phones() {
  KLMR_voice *v = v_;
  if (!KLMR_voice_set_unittype(v, 0)) return fail(err_, "unit type refused");
  KLMR_voice_header_set_value(v->header, "UNITTYPE", -1, "0", 1);
  KLMR_voice_header_set_value(v->header, "VOICE_NAME", -1, in_.name.c_str(), S(in_.name));
  KLMR_voice_header_set_value(v->header, "LANGUAGE_ID", -1, "en", 2);
  for (const std::string &p : phones_)
    if (!KLMR_voice_set_phone(v, p.c_str(), S(p), "x", 1, "y", 1, "z", 1, 0, is_vowel(p), 0, 0, 0,
                              0, 0, 0))
      return fail(err_, "phone " + p + " refused");
  for (const char *t : KLMR_XML_TAGS_LBL) KLMR_voice_add_xml(v, t, S(t));
  KLMR_voice_add_xml(v, KLMR_XML_BOOKMARK, S(KLMR_XML_BOOKMARK));
  for (const char *a : KLMR_XML_ATTRIB_LBL) KLMR_voice_add_xmlatt(v, a, S(a));
  const char *more[] = {KLMR_XML_NAME, KLMR_XML_OFFSET, "entry", "lexname", "ltsname", "lts",
                        "spurt_id", "variant"};
  for (const char *a : more) KLMR_voice_add_xmlatt(v, a, S(a));
  // Legal onsets: the consonant clusters that start lexicon words often.
  std::set<std::string> known(phones_.begin(), phones_.end());
  std::map<std::string, int> onsets;
  for (const LexEntry &e : in_.lex->entries) {
    std::string key;
    // Each prefix counts: s t r iy adds one to s, s_t and s_t_r. The first vowel, or a phone the
    // corpus lacks, ends the cluster.
    for (size_t k = 0; k < e.phones.size() && e.stress[k] < 0; k++) {
      if (!known.count(e.phones[k])) break;
      key += (key.empty() ? "" : "_") + e.phones[k];
      onsets[key]++;
    }
  }
  for (const std::string &p : phones_)
    if (!is_vowel(p)) KLMR_voice_set_onset(v, p.c_str(), S(p));
  int n = 0;
  // The threshold of 20 keeps rare clusters out; single consonants carry no underscore and are
  // already registered above.
  for (auto &o : onsets)
    if (o.second >= 20 && o.first.find('_') != std::string::npos) {
      KLMR_voice_set_onset(v, o.first.c_str(), S(o.first));
      n++;
    }
  fprintf(stderr, "voicebuild: %zu phones, %d consonant clusters as onsets\n", phones_.size(), n);
  return KLMR_voice_finalise_model(v) ? true : fail(err_, "phone model refused");
}

bool Builder::setup_lexicon() {
  KLMR_voice *v = v_;
  if (!KLMR_lexmgr_add_lexmgr(v)) return fail(err_, "lexicon manager refused");
  KLMR_lexicon *lex = KLMR_lexmgr_add_lexicon_back(v, "main", 4);
  // A system lexicon: the image writer keeps only those.
  if (!lex || !KLMR_lexmgr_set_system(v, "main", 4)) return fail(err_, "lexicon refused");
  std::set<std::string> known(phones_.begin(), phones_.end());
  std::set<std::string> done;
  int added = 0, unknown = 0;
  for (const LexEntry &e : in_.lex->entries) {
    // A word is marked as done before its phones are checked, so when its first entry uses a phone
    // outside the corpus, no later entry of that word takes its place.
    if (!done.insert(e.word).second) continue;  // the first entry of a word is its default
    bool ok = true;
    for (const std::string &p : e.phones) ok &= known.count(p) != 0;
    if (!ok) {
      unknown++;
      continue;
    }
    std::string pron = pron_text(e);
    if (KLMR_lexicon_add_entry(lex, e.word.c_str(), S(e.word), "default", 7, pron.c_str(), S(pron),
                               1, 3))
      added++;
  }
  const LtsModel &m = *in_.lts;
  // The last argument equals the longest key the learner makes: five letters, two context
  // characters and two underscores, nine in all.
  int ok = KLMR_ltsmgr_add_lts(v, "en", 2, 64, (int)m.stress_patterns.size() + 1, 64, kMaxFragment + 4);
  int rules = 0;
  for (const LtsRule &r : m.rules) {
    // Vowels carry a stress digit, which the stress patterns then set.
    bool usable = true;
    std::string pron;
    // Splits at the spaces: ae k becomes ae1 k. One phone that the corpus lacks makes the whole
    // rule unusable.
    for (size_t a = 0, b; a < r.pron.size(); a = b + 1) {
      b = r.pron.find(' ', a);
      if (b == std::string::npos) b = r.pron.size();
      std::string ph = r.pron.substr(a, b - a);
      usable &= known.count(ph) != 0;
      pron += (pron.empty() ? "" : " ") + ph + (is_vowel(ph) ? "1" : "");
    }
    // A refused fragment is simply not counted, unlike a refused backoff or stress pattern, which
    // ends the build.
    if (usable && KLMR_ltsmgr_add_fragment(v, "en", 2, r.key.c_str(), S(r.key), pron.c_str(),
                                           S(pron), std::min(r.count, 1000)))
      rules++;
  }
  for (auto &b : m.backoff) {
    std::string letter(1, b.first);
    if (known.count(b.second))
      ok &= KLMR_ltsmgr_add_backoff(v, "en", 2, letter.c_str(), 1, b.second.c_str(), S(b.second));
  }
  // All vowels share the class V, so that one pattern such as VV with 10 covers each two-vowel
  // word.
  for (const std::string &p : phones_)
    if (is_vowel(p)) ok &= KLMR_ltsmgr_add_sp(v, "en", 2, p.c_str(), S(p), "V", 1);
  for (auto &sp : m.stress_patterns) {
    if (sp.first <= 0 || sp.first > 3) continue;  // patterns cover up to three vowels
    std::string key(sp.first, 'V');
    ok &= KLMR_ltsmgr_add_stress_pat(v, "en", 2, key.c_str(), S(key), sp.second.c_str(),
                                     S(sp.second), 7 + sp.first);
  }
  fprintf(stderr, "voicebuild: lexicon %d words (%d with phones outside the corpus), "
          "letter-to-sound %d fragments\n", added, unknown, rules);
  if (!ok) fprintf(stderr, "%s", KLMR_buf_get(KLMR_voice_error(v)));
  return ok ? true : fail(err_, "letter-to-sound refused");
}

bool Builder::setup_features() {
  KLMR_voice *v = v_;
  if (!KLMR_featmgr_add_featmgr(v, 32)) return fail(err_, "feature manager refused");
  // Run features go in first: add_group takes the columns beyond the run width as the build
  // features.
  for (const FeatDecl &f : kRunFeats)
    KLMR_featmgr_set_feat(v, f.name, S(f.name), f.kind, S(f.kind), f.precision);
  for (const FeatDecl &f : kBuildFeats)
    KLMR_featmgr_set_feat(v, f.name, S(f.name), f.kind, S(f.kind), f.precision);
  // The calls above are not checked singly; a refused feature shows up here as a count below 11 +
  // 10 = 21.
  if (KLMR_featmgr_no_feats(v) != (int)(sizeof kRunFeats / sizeof kRunFeats[0]) +
                                      (int)(sizeof kBuildFeats / sizeof kBuildFeats[0]))
    return fail(err_, "feature declarations refused");
  return KLMR_voice_finalise_features(v) ? true : fail(err_, "features not finalised");
}

// The pronunciation of word w as spoken: its labelled phones, with the
// stresses of the lexicon entry that has these phones (else of the first
// entry with as many vowels, else primary stress on the first vowel).
std::string Builder::word_pron(const Recording &r, const Label &w) const {
  std::vector<std::string> ph;
  for (const Label &p : r.phones)
    if (p.start >= w.start - 1e-4 && p.end <= w.end + 1e-4 && p.name != in_.pause) ph.push_back(p.name);
  LexEntry e;
  e.phones = ph;
  auto it = in_.lex->by_word.find(w.name);
  int vowels = 0;
  for (const std::string &p : ph) vowels += is_vowel(p);
  const LexEntry *match = nullptr;
  if (it != in_.lex->by_word.end()) {
    // Phones must agree exactly; of several such entries the last in the file wins.
    for (int k : it->second)
      if (in_.lex->entries[k].phones == ph) match = &in_.lex->entries[k];
    // Here the phones differ, so only the stresses are borrowed, which needs the same number of
    // vowels.
    if (!match)
      for (int k : it->second) {
        const LexEntry &c = in_.lex->entries[k];
        int cv = 0;
        for (int s : c.stress) cv += s >= 0;
        if (cv == vowels) {
          match = &c;
          break;
        }
      }
  }
  std::vector<int> st;
  if (match)
    for (int s : match->stress)
      if (s >= 0) st.push_back(s);
  size_t vi = 0;
  for (const std::string &p : ph) {
    int s = -1;
    if (is_vowel(p)) {
      // Without an entry, b ah n ae n ah becomes b ah1 n ae0 n ah0. The size check covers an entry
      // that marks fewer vowels than the spoken phones have.
      s = match && vi < st.size() ? st[vi] : (vi == 0 ? 1 : 0);
      vi++;
    }
    e.stress.push_back(s);
  }
  return pron_text(e);
}

// Turns one stretch into units: the front end parses its words, the spoken pronunciations are set
// word by word, and the resulting phones must equal the labels before times are taken from them.
// False means the stretch does not fit; the caller counts it and goes on.
bool Builder::add_group(KLMR_spurt *s, const Recording &r, const Group &g) {
  KLMR_voice *v = v_;
  std::string text;
  for (const Label &w : g.words) text += (text.empty() ? "" : " ") + xml_escape(w.name);
  std::string xml = "<spurt spurt_id=\"" + xml_escape(r.name) + "\">" + text + "</spurt>";
  KLMR_spurt_clear(s);
  KLMR_spurt_parse(s, xml.c_str(), S(xml));
  // Pronunciations are set by word index, so the front end has to split the text into as many
  // words as there are labels.
  if (KLMR_spurt_no_words(s) != (int)g.words.size()) return false;
  for (int i = 0; i < (int)g.words.size(); i++) {
    std::string pron = word_pron(r, g.words[i]);
    if (!KLMR_set_pronunciation(s, i, pron.c_str(), S(pron), 3)) return false;
  }
  KLMR_voice_aphone_apply_all(s);
  KLMR_syl_max_onset(s);
  int n = KLMR_spurt_no_phones(s);
  if (n != (int)g.phones.size() || KLMR_spurt_error_type(s) != 0) return false;
  // From here on phone i of the utterance and label i describe the same sound, so equal counts are
  // not enough; the identities must agree as well.
  for (int i = 0; i < n; i++)
    if (s->phones[i].pidx != KLMR_voice_phone2pidx(v, g.phones[i].name.c_str(), -1)) return false;
  int rate = r.rate;
  auto at = [&](double t) { return (int)lrint(t * rate); };
  // The recording's own prosody as the phones' targets.
  for (int i = 0; i < n; i++) {
    const Label &l = g.phones[i];
    KLMR_spurt_phone *ph = &s->phones[i];
    // Half-width and offset are a quarter of the phone, so the two windows cover its two halves:
    // for 0.40 to 0.48 s they are centred at 0.42 and 0.46 s and reach 0.02 s each way.
    double q = (l.end - l.start) / 4;
    ph->dur = (float)(l.end - l.start);
    ph->f0h1 = (float)f0_near(r, l.start + q, q);
    ph->f0h2 = (float)f0_near(r, l.end - q, q);
    ph->lognrg = log_energy(r, at(l.start), at(l.end));
    // The sums are touched only after the phones have matched, so stretches refused above leave
    // the averages alone.
    auto &d = dur_[ph->pidx];
    d.first += ph->dur;
    d.second++;
    auto &e = nrg_phone_[ph->pidx];
    e.first += ph->lognrg;
    e.second++;
  }
  for (int i = 0; i < n; i++)
    if (s->phones[i].f0h1 > 0) {
      f0_start_.push_back(s->phones[i].f0h1);
      break;
    }
  for (int i = n - 1; i >= 0; i--)
    if (s->phones[i].f0h2 > 0) {
      f0_end_.push_back(s->phones[i].f0h2);
      break;
    }
  // Diphone units from the middle of one phone (or pause) to the middle of
  // the next; columns in build-feature order.
  std::vector<Label> seg;
  seg.push_back(g.lead);
  seg.insert(seg.end(), g.phones.begin(), g.phones.end());
  seg.push_back(g.tail);
  // Three phones with their two pauses make five segments and thus four units.
  int units = (int)seg.size() - 1;
  int cols = KLMR_featmgr_width(v) - KLMR_featmgr_runwidth(v);
  KLMR_farray *b = KLMR_farray_new(units, cols);
  auto col = [&](const char *name) { return KLMR_featmgr_supidx(v, KLMR_featmgr_fidx(v, name, S(name))); };
  int cs = col("srcs"), cm = col("srcm"), ce = col("srce"), c1 = col("vce_p1"), c2 = col("vce_p2");
  int cf1 = col("f0p1"), cf2 = col("f0p2"), cl1 = col("lsf12p1"), cl2 = col("lsf12p2");
  for (int u = 0; u < units; u++) {
    // a and e are the middles of the two phones and m the boundary between them. For phones of
    // 0.10 to 0.20 s and 0.20 to 0.26 s at 16000 Hz they are samples 2400, 3200 and 3680.
    int a = at((seg[u].start + seg[u].end) / 2), m = at(seg[u + 1].start);
    int e = at((seg[u + 1].start + seg[u + 1].end) / 2);
    // Very short labels can round to the same sample; a unit keeps at least one.
    if (e <= a) e = a + 1;
    KLMR_farray_set(b, u, cs, sec(a, rate));
    KLMR_farray_set(b, u, cm, sec(m, rate));
    KLMR_farray_set(b, u, ce, sec(e, rate));
    double ta = (double)a / rate, te = (double)e / rate;
    // The first mark may lie on the cut itself; the second must lie before the end, because that
    // point is where the next unit starts.
    double pre = mark_before(r, ta, false, kMarkGap), post = mark_before(r, te, true, kMarkGap);
    // sec is above zero even for sample 0, so a stored 0 stays free to mean unvoiced.
    KLMR_farray_set(b, u, c1, pre > 0 ? sec(at(pre), rate) : 0.0f);
    KLMR_farray_set(b, u, c2, post > 0 ? sec(at(post), rate) : 0.0f);
    KLMR_farray_set(b, u, cf1, (float)f0_near(r, ta, 0.01));
    KLMR_farray_set(b, u, cf2, (float)f0_near(r, te, 0.01));
    float l1[kLsfOrder], l2[kLsfOrder];
    // Units that follow each other in the recording normally share the cut sample and so get the
    // same spectrum on both sides of the join.
    lsf_at(r, a, l1);
    lsf_at(r, e, l2);
    for (int k = 0; k < kLsfOrder; k++) {
      KLMR_farray_set(b, u, cl1 + k, l1[k]);
      KLMR_farray_set(b, u, cl2 + k, l2[k]);
    }
    // Id 0 stands for the pause at either end of the stretch, and a pause adds no energy to the
    // sums.
    int left = u == 0 ? 0 : s->phones[u - 1].pidx, right = u == n ? 0 : s->phones[u].pidx;
    auto key = std::make_pair(left, right);
    nrg1_[key].first += u > 0 ? s->phones[u - 1].lognrg : 0;
    nrg2_[key].first += u < n ? s->phones[u].lognrg : 0;
    type_n_[key]++;
  }
  // The array is lent to the utterance for the feature step only and must be detached before it is
  // deleted, or the utterance would keep a dangling pointer.
  KLMR_spurt_set_sup(s, b);
  // The prosody was filled in by hand above, so the status is moved to the end of that stage
  // before features are extracted.
  KLMR_spurt_overide_status(s, KLMR_SPURT_PROS_END);
  KLMR_featmgr_fx(s);
  KLMR_spurt_set_sup(s, nullptr);
  KLMR_farray_delete(b);
  return KLMR_spurt_status(s) == KLMR_SPURT_FEAT_END;
}

bool Builder::add_recordings(int codec) {
  KLMR_voice *v = v_;
  const std::vector<Recording> &recs = *in_.recs;
  // Sixty-four bits, because a large corpus could overflow an int before the limit is checked.
  int64_t samples = 0;
  for (const Recording &r : recs) samples += (int64_t)r.wav.size();
  int rate = recs[0].rate;
  // Room for the audio: samples for a raw store, bytes for a coded one
  // (as many as samples: far more than the codec's output needs).
  int64_t cap = samples + rate;
  // cap is passed on as an int; half the range also leaves room for two bytes per sample.
  if (cap > INT32_MAX / 2) return fail(err_, "corpus too large for one voice image");
  if (!KLMR_audmgr_add_audmgr(v, codec, (int)recs.size(), (int)cap, rate))
    return fail(err_, "audio store refused");
  KLMR_spurt *s = KLMR_spurt_new(v);
  if (!s) return fail(err_, "no utterance");
  for (size_t k = 0; k < recs.size(); k++) {
    const Recording &r = recs[k];
    // The store is set up with the first recording's rate, so a recording with another rate cannot
    // be mixed in.
    if (r.rate != rate) {
      KLMR_spurt_delete(s);
      return fail(err_, in_.corpus_dir + "/" + r.name + ".wav: sample rate " +
                            std::to_string(r.rate) + " differs from " + std::to_string(rate));
    }
    // The name is the one add_group writes as spurt_id, and the length is in bytes, two per
    // sample: 16000 samples are 32000.
    if (!KLMR_audmgr_addspt(v, r.name.c_str(), S(r.name), r.wav.data(), (int)(2 * r.wav.size()),
                            0.0f, 0.0f)) {
      KLMR_spurt_delete(s);
      return fail(err_, in_.corpus_dir + "/" + r.name + ".wav: refused by the audio store");
    }
    for (const Group &g : groups_of(r, in_.pause)) {
      groups_++;
      if (!add_group(s, r, g)) {
        skipped_++;
        fprintf(stderr, "voicebuild: %s: a stretch skipped (its words do not give its phones)\n",
                r.name.c_str());
      }
    }
    if ((k + 1) % 50 == 0 || k + 1 == recs.size())
      fprintf(stderr, "voicebuild: %zu/%zu recordings\n", k + 1, recs.size());
  }
  KLMR_spurt_delete(s);
  return groups_ > skipped_ ? true : fail(err_, "no recording gave units");
}

// Average durations, the raw prosody model's F0 line from the corpus, and
// per unit type the mean energies of its two phones (the energy targets).
void Builder::set_statistics() {
  KLMR_voice *v = v_;
  // An entry exists only once a phone was counted, so the division is never by zero.
  for (auto &d : dur_)
    KLMR_voice_set_phone_avg_dur(v, KLMR_voice_pidx2phone(v, d.first), -1,
                                 (float)(d.second.first / d.second.second));
  auto median = [](std::vector<double> x) {
    if (x.empty()) return 0.0;
    std::nth_element(x.begin(), x.begin() + x.size() / 2, x.end());
    return x[x.size() / 2];
  };
  float *m = v->raw_pros;
  m[KLMR_PROS_F0_START_LONG] = m[KLMR_PROS_F0_START_SHORT] = (float)median(f0_start_);
  m[KLMR_PROS_F0_END_LL] = m[KLMR_PROS_F0_END] = (float)median(f0_end_);
  m[KLMR_PROS_ACCENT_RISE] = 15.0f;
  m[KLMR_PROS_ACCENT_FALL] = 10.0f;
  m[KLMR_PROS_DUR_PAUSE] = 0.2f;
  m[KLMR_PROS_DUR_FINAL] = 1.15f;
  m[KLMR_PROS_DUR_OTHER] = 1.0f;
  KLMR_voice_type_stats_set(v);
  int rows = KLMR_voice_no_rphones(v) + 1, cols = KLMR_voice_no_sunits(v);
  // Fallback for a type without examples: the phone's mean over the whole corpus, 0 for the pause
  // and for phones not seen.
  auto phone_mean = [&](int p) {
    auto it = nrg_phone_.find(p);
    return it == nrg_phone_.end() || p == 0 ? 0.0 : it->second.first / it->second.second;
  };
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) {
      auto key = std::make_pair(r, c);
      auto it = type_n_.find(key);
      double e1 = it != type_n_.end() ? nrg1_[key].first / it->second : phone_mean(r);
      double e2 = it != type_n_.end() ? nrg2_[key].first / it->second : phone_mean(c);
      float *s1 = KLMR_voice_type_stats_nrgp1(v, r, c), *s2 = KLMR_voice_type_stats_nrgp2(v, r, c);
      if (s1) s1[6] = (float)e1;
      if (s2) s2[6] = (float)e2;
    }
}

// Every type without tokens gets a hard next-best link to a type with
// tokens: the same left phone and a right phone of the same kind (vowel,
// consonant, pause), else the same left phone, else any.
bool Builder::link_next_best() {
  KLMR_voice *v = v_;
  int rows = KLMR_voice_no_rphones(v) + 1, cols = KLMR_voice_no_sunits(v);
  auto count = [&](int r, int c) { return v->tk_counts[r * cols + c]; };
  auto kind = [&](int id) {
    if (id <= 0) return 0;
    const char *n = KLMR_voice_pidx2phone(v, id);
    return n && is_vowel(n) ? 1 : 2;
  };
  int linked = 0;
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) {
      if (count(r, c) > 0) continue;
      int br = -1, bc = -1, best = -1;
      for (int r2 = 0; r2 < rows; r2++)
        for (int c2 = 0; c2 < cols; c2++) {
          // Pause to pause, type 0, is not offered as a replacement.
          if (count(r2, c2) == 0 || r2 * cols + c2 == 0) continue;
          // The same left phone with a right phone of the same kind scores 8 + 2 + 1 = 11. The
          // same left phone alone gives 9, as does the same right phone with a left one of the
          // same kind; the pair scanned first wins a tie.
          int score = (r2 == r ? 8 : 0) + (c2 == c ? 6 : 0) + (kind(c2) == kind(c) ? 2 : 0) +
                      (kind(r2) == kind(r) ? 1 : 0);
          if (score > best) {
            best = score;
            br = r2;
            bc = c2;
          }
        }
      if (br < 0) return fail(err_, "no tokens");
      if (!KLMR_voice_set_nextbest(v, r, c, br, bc)) return fail(err_, "next-best link refused");
      linked++;
    }
  fprintf(stderr, "voicebuild: %d of %d unit types without tokens linked to a next best\n", linked,
          rows * cols);
  return true;
}

bool Builder::add_cost_model() {
  KLMR_voice *v = v_;
  if (!KLMR_cfmgr_add_cfmgr(v, 16, 1, 1)) return fail(err_, "cost manager refused");
  // pre and post name the features compared. Target costs leave post empty; join costs set the
  // feature at the end of one unit, such as f0p2, against that at the start of the next, f0p1.
  struct Cf {
    const char *name, *dm, *pre, *post;
    float weight, scale;
  };
  // Target costs: context phones (a mismatch costs about as much as a
  // poor join), duration (per 50 ms), F0 (per semitone, mild: the
  // modification engine moves F0), energy (per natural-log step); join
  // costs: F0 in semitones and the lower six LSFs (per 200 Hz summed).
  const Cf cfs[] = {
      {"tgtp0", "eqs", "p0", "", 1.0f, 1.0f},         {"tgtp3", "eqs", "p3", "", 1.0f, 1.0f},
      {"tgtdur", "abs", "durp1", "", 1.0f, 0.05f},    {"tgtf0a", "absst", "f0dh1", "", 0.1f, 1.0f},
      {"tgtf0b", "absst", "f0dh2", "", 0.1f, 1.0f},   {"tgtnrg", "abs", "nrgp1", "", 0.5f, 1.0f},
      {"tgtstr1", "eqs", "str_sp1", "", 0.5f, 1.0f},  {"tgtstr2", "eqs", "str_sp2", "", 0.5f, 1.0f},
      {"tgtbnd", "eqs", "bnd_w", "", 0.5f, 1.0f},
      {"joinf0", "absst", "f0p2", "f0p1", 5.0f, 1.0f},
      {"joinlsf12", "lsf12", "lsf12p2", "lsf12p1", 2.0f, 200.0f},
  };
  for (const Cf &c : cfs) {
    if (!KLMR_cfmgr_add_cf(v, c.name, -1, c.dm, -1, c.pre, -1, c.post, S(c.post), "", 0))
      return fail(err_, std::string("cost function ") + c.name + " refused");
    if (!KLMR_cfmgr_set_weights(v, c.name, -1, c.weight, c.scale))
      return fail(err_, std::string("weights of ") + c.name + " refused");
  }
  for (const std::string &p : phones_) KLMR_cfmgr_set_tij(v, p.c_str(), -1, is_vowel(p) ? 0.5f : 0.2f);
  return KLMR_voice_finalise_cfs(v) ? true : fail(err_, "cost model not finalised");
}

// Writes header and data into one block, the header first. An empty vector is the sign of failure.
std::vector<uint8_t> Builder::image() {
  KLMR_voice *v = v_;
  std::vector<uint8_t> out;
  if (!KLMR_voice_header_finalise(v)) return out;
  int32_t hs = KLMR_voice_header_data_sz(v->header);
  int32_t ds = KLMR_voice_data_sz(v);
  if (hs <= 0 || ds <= 0) return out;
  uint8_t *img = KLMR_voice_data_new(hs + ds);
  if (!img) return out;
  KLMR_voice_header_fill_data(v->header, img);
  // The writer returns where it stopped; unless that is exactly the end of the block, size and
  // content disagree and the image is dropped.
  if (KLMR_voice_fill_data(v, img + hs) == img + hs + ds) out.assign(img, img + hs + ds);
  KLMR_voice_data_delete(img);
  return out;
}

std::vector<uint8_t> Builder::run(int codec) {
  v_ = KLMR_voice_new_empty();
  if (!v_) {
    fail(err_, "no memory for the voice");
    return {};
  }
  // The chain stops at the first failure, so err_ keeps that step's message. The features must be
  // declared before the recordings, because add_group looks up their columns by name.
  bool ok = setup_phones() && setup_lexicon() && setup_features() && add_recordings(codec);
  if (ok) {
    set_statistics();
    ok = link_next_best();
  }
  if (ok) {
    KLMR_voice_finalise_tdat(v_);
    KLMR_voice_buildfinished(v_);
    ok = add_cost_model();
  }
  if (!ok) return {};
  fprintf(stderr, "voicebuild: %d tokens from %d stretches (%d skipped)\n", v_->tk_total, groups_,
          skipped_);
  std::vector<uint8_t> img = image();
  if (img.empty()) {
    const char *e = KLMR_buf_get(KLMR_voice_error(v_));
    fail(err_, std::string("the image writer refused the voice") + (e && *e ? ": " : "") + (e ? e : ""));
  }
  return img;
}

}  // namespace

// Collects the labels' phones once each in alphabetical order, which fixes the order in which the
// builder registers them. A phone the lexicon does not know is an error, since the lexicon decides
// which phones are vowels.
bool corpus_phones(const BuildInput &in, std::vector<std::string> *phones, std::string *err) {
  std::set<std::string> seen;
  for (const Recording &r : *in.recs)
    for (const Label &l : r.phones) {
      if (l.name == in.pause) continue;
      if (!in.lex->phones.count(l.name))
        return fail(err, in.corpus_dir + "/" + r.name + ".lab: phone \"" + l.name +
                             "\" is not a phone of the lexicon");
      seen.insert(l.name);
    }
  phones->assign(seen.begin(), seen.end());
  return !phones->empty() || fail(err, in.corpus_dir + ": no phones in the labels");
}

std::vector<uint8_t> build_voice(const BuildInput &in, int codec, std::string *err) {
  std::vector<std::string> phones;
  if (!corpus_phones(in, &phones, err)) return {};
  // phones is declared before the builder, which refers to it, and so outlives it.
  Builder b(in, phones, err);
  return b.run(codec);
}

}  // namespace vb
