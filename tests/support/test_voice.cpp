// The shared test voice; see test_voice.h.
#include "support/test_voice.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <random>

#include "src/audio/abuf.h"
#include "src/audio/audmgr.h"
#include "src/audio/concat.h"
#include "src/cost/cf.h"
#include "src/features/features.h"
#include "src/front/KLMR_app.h"
#include "src/front/aphone.h"
#include "src/front/lexicon.h"
#include "src/front/lts.h"
#include "src/front/lts_search.h"
#include "src/front/prosody.h"
#include "src/front/spurt_pron.h"
#include "src/front/syl.h"
#include "src/search/lattice.h"
#include "src/search/prune.h"
#include "src/search/rules.h"
#include "src/utt/KLMR_array.h"
#include "src/utt/KLMR_buf.h"
#include "src/utt/spurt.h"
#include "src/voice/voice_header.h"
#include "src/voice/voice_image.h"
#include "support/image_fixture.h"

// The position of a word matters: sentence() picks words by index, so inserting or reordering
// entries changes the text and audio of the recordings. Pronunciations are phone names with a
// stress digit after the stressed vowel, and each phone must be in kPhones.
const TvWord kTvWords[] = {
    {"mano", "m a1 n o"}, {"lina", "l i1 n a"}, {"sole", "s o1 l e"}, {"vera", "v e1 r a"},
    {"tumi", "t u1 m i"}, {"kafe", "k a1 f e"}, {"hola", "h o1 l a"}, {"pari", "p a1 r i"},
    {"zeno", "z e1 n o"}, {"wiru", "w i1 r u"}, {"jaki", "j a1 k i"}, {"muse", "m u1 s e"},
    {"rano", "r a1 n o"}, {"tela", "t e1 l a"}, {"fuji", "f u1 j i"}, {"sawo", "s a1 w o"},
    {"niva", "n i1 v a"}, {"kolu", "k o1 l u"}, {"heli", "h e1 l i"}, {"pomu", "p o1 m u"},
    {"san", "s a1 N"},    {"lon", "l o1 N"},    {"ize", "i1 z e"},    {"ut", "u1 t"},
    {"ek", "e1 k"},
};
const int kTvNumWords = sizeof(kTvWords) / sizeof(kTvWords[0]);

namespace {

int S(const char *s) { return (int)strlen(s); }

// The kind decides how synthesize makes the sound, whether a phone has F0 and pitchmarks, which
// phones count as syllabic or as onsets, and which types link_next_best treats as similar.
enum Kind { VOWEL, SONORANT, VFRIC, UFRIC, PLOSIVE, ARCHI };

struct PhoneDef {
  const char *name;
  Kind kind;
  float f1, f2;  // formants (voiced) or resonator centre (noise), Hz
  float dur;     // seconds
};

// setup_phones declares the phones in this order, with the archiphone last. N has no sound values
// of its own, because the archiphone rules replace it with m or n before anything is synthesized.
const PhoneDef kPhones[] = {
    {"a", VOWEL, 750, 1200, 0.110f},   {"e", VOWEL, 480, 1900, 0.100f},
    {"i", VOWEL, 300, 2300, 0.095f},   {"o", VOWEL, 500, 900, 0.105f},
    {"u", VOWEL, 320, 800, 0.100f},    {"m", SONORANT, 280, 1000, 0.075f},
    {"n", SONORANT, 300, 1500, 0.070f}, {"l", SONORANT, 380, 1300, 0.065f},
    {"r", SONORANT, 450, 1250, 0.060f}, {"w", SONORANT, 300, 700, 0.065f},
    {"j", SONORANT, 280, 2100, 0.060f}, {"v", VFRIC, 300, 1500, 0.070f},
    {"z", VFRIC, 280, 4500, 0.080f},   {"s", UFRIC, 0, 5200, 0.095f},
    {"f", UFRIC, 0, 2600, 0.090f},     {"h", UFRIC, 0, 1400, 0.070f},
    {"p", PLOSIVE, 0, 900, 0.080f},    {"t", PLOSIVE, 0, 4000, 0.075f},
    {"k", PLOSIVE, 0, 2400, 0.085f},   {"N", ARCHI, 0, 0, 0},
};

const int kTable = 2048;     // samples of one period's wavetable
const float kSilence = 0.15f;  // seconds of silence around each recording
const int kNumRecordings = 30;
const int kNumCodedRecordings = 10;  // coding is slow under the sanitizers
const int kSrcPrecision = 5;
const int kSpareRecordings = 8;  // room in the store for tests' own recordings

// Gives nullptr for a name outside kPhones. synthesize uses the result unchecked, so the phones of
// a recording must come from this table.
const PhoneDef *phone_def(const char *name) {
  for (const PhoneDef &p : kPhones)
    if (!strcmp(p.name, name)) return &p;
  return nullptr;
}

bool is_voiced(Kind k) { return k == VOWEL || k == SONORANT || k == VFRIC; }

/* The sentence of recording r: three words (one for the tiny voice). */
std::string sentence(int r, bool tiny) {
  if (tiny) {
    static const char *const t[] = {"mano", "lina", "mano lina"};
    return t[r % 3];
  }
  // The multipliers 7 and 11 share no factor with the 25 words, so the first word runs through the
  // whole table in 25 recordings. For r = 0 the indices are 0, 3 and 5, "mano vera kafe"; for r =
  // 5 they are 10, 13 and 10, so a word can occur twice in a sentence.
  int a = (r * 7) % kTvNumWords, b = (r * 7 + 3) % kTvNumWords, c = (r * 11 + 5) % kTvNumWords;
  return std::string(kTvWords[a].text) + " " + kTvWords[b].text + " " + kTvWords[c].text;
}

// Gives nullptr for a word outside kTvWords, which front_end turns into a failed build.
const char *pron_of(const char *word) {
  for (int i = 0; i < kTvNumWords; i++)
    if (!strcmp(kTvWords[i].text, word)) return kTvWords[i].pron;
  return nullptr;
}

/* A two-pole resonator over white noise. */
struct Resonator {
  double a1, a2, g, y1 = 0, y2 = 0;
  Resonator(double fc, double bw, int rate) {
    // The bandwidth sets the pole radius: 600 Hz at a rate of 16000 gives exp(-0.118), about 0.89.
    // A radius below 1 keeps the filter stable, and the gain 1 - r falls as the band narrows,
    // which offsets the stronger resonance.
    double r = exp(-M_PI * bw / rate);
    a1 = 2 * r * cos(2 * M_PI * fc / rate);
    a2 = -r * r;
    g = 1 - r;
  }
  double step(double x) {
    double y = g * x + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// Amplitude of a harmonic at f Hz: a peak of height 1 at f1 and a wider one of height 0.6 at f2.
// The 0.02 floor keeps each harmonic above zero, so the sum that synthesize divides by is never
// zero.
double envelope(const PhoneDef &p, double f) {
  double bw = 120.0;
  double e = 1.0 / (1.0 + pow((f - p.f1) / bw, 2)) + 0.6 / (1.0 + pow((f - p.f2) / (bw * 1.5), 2));
  return e + 0.02;
}

/* Synthesizes a recording over its phone ids (voice ids), fills segs. */
void synthesize(KLMR_voice *v, TvRecording &rec, const std::vector<int> &phones, int rate,
                unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  int sil = (int)(kSilence * rate);
  // Silence is stored as a segment with phone 0. As it comes first, phone i of the utterance is
  // segs[i + 1], which add_recordings relies on.
  rec.segs.push_back({0, 0, sil, false});
  int pos = sil;
  for (int id : phones) {
    const char *name = KLMR_voice_pidx2phone(v, id);
    const PhoneDef *d = phone_def(name);
    int len = (int)(d->dur * rate);
    rec.segs.push_back({id, pos, pos + len, is_voiced(d->kind)});
    pos += len;
  }
  rec.segs.push_back({0, pos, pos + sil, false});
  pos += sil;
  rec.wav.assign(pos, 0);
  /* A low dither over everything (silences included) makes every stretch of
   * a few dozen samples unique to its recording and place. */
  std::uniform_int_distribution<int> dither(-4, 4);
  std::vector<int> dith(pos);
  for (int &d : dith) d = dither(rng);
  double f0 = rec.f0;
  for (const TvSegment &sg : rec.segs) {
    if (sg.phone == 0) {
      for (int i = sg.start; i < sg.end; i++) rec.wav[i] = (int16_t)dith[i];
      continue;
    }
    const PhoneDef *d = phone_def(KLMR_voice_pidx2phone(v, sg.phone));
    // The resonator shapes the noise around f2. It is made anew for each segment, so no ringing
    // carries over from the phone before.
    Resonator res(d->f2, d->kind == UFRIC ? 900.0 : 600.0, rate);
    // Keeps the harmonics below 0.45 of the rate, under the Nyquist limit, and at 40 or fewer. At
    // 16000 and 95 Hz, 75 would fit and 40 are used.
    int H = (int)(0.45 * rate / f0);
    if (H > 40) H = 40;
    std::vector<double> amp(H + 1);
    double norm = 0;
    for (int h = 1; h <= H; h++) {
      amp[h] = envelope(*d, h * f0);
      norm += amp[h];
    }
    // The extra entry repeats the start of the period, so the interpolation below can read table[k
    // + 1] when k is the last index, 2047.
    std::vector<double> table(kTable + 1, 0.0);
    // The harmonics are cosines without phase offsets, so they all peak together at phase 0. This
    // puts the pulses of the signal at multiples of rate / f0, the places pitchmark_before
    // computes; other phases here would move the pulses off the marks.
    if (is_voiced(d->kind))
      for (int k = 0; k <= kTable; k++)
        for (int h = 1; h <= H; h++) table[k] += amp[h] * cos(2 * M_PI * h * k / kTable);
    double level = d->kind == VOWEL ? 9000.0 : (d->kind == SONORANT ? 5000.0 : 3500.0);
    for (int i = sg.start; i < sg.end; i++) {
      double x = 0;
      if (is_voiced(d->kind)) {
        /* One period of the harmonic sum, read at the sample's phase. */
        double ph = fmod((double)i * f0 / rate, 1.0) * kTable;
        int k = (int)ph;
        // Linear interpolation between the two table entries around the phase.
        x = table[k] + (table[k + 1] - table[k]) * (ph - k);
        // The table peaks at norm, so dividing by it makes the peak equal level whatever the
        // number and strength of the harmonics.
        x *= level / norm;
        /* A broadband floor, as in recorded speech, keeps the codecs'
         * spectral analysis well conditioned. */
        x += 40.0 * noise(rng);
        if (d->kind == VFRIC) x += 600.0 * res.step(noise(rng)) * 8;
      } else if (d->kind == UFRIC) {
        x = 2500.0 * res.step(noise(rng)) * 3;
      } else {  // plosive: closure, then a decaying burst
        // The first 60 percent is closure and holds only dither: a segment of 1200 samples starts
        // its burst at sample 720. The burst then decays with a time constant of 10 ms.
        int closure = sg.start + (sg.end - sg.start) * 6 / 10;
        if (i >= closure) {
          double decay = exp(-(double)(i - closure) / (0.01 * rate));
          x = 6000.0 * decay * res.step(noise(rng)) * 3;
        }
      }
      x += dith[i];
      // The noise has no upper bound, so the sum is limited before it is narrowed to 16 bits.
      if (x > 32000) x = 32000;
      if (x < -32000) x = -32000;
      rec.wav[i] = (int16_t)lrint(x);
    }
  }
}

/* Last pitchmark (k * rate / f0) at or before sample p. */
int pitchmark_before(const TvRecording &rec, int rate, int p, bool strict) {
  // Marks are counted from sample 0 of the recording, as the phase in synthesize is. At 16000 and
  // 100 Hz the period is 160: for p = 480 the result is 480, or 320 when strict. Near the start a
  // strict search can go below 0, which build_data takes as no mark.
  double period = rate / rec.f0;
  int k = (int)floor(p / period);
  int pm = (int)lrint(k * period);
  while (pm > p || (strict && pm >= p)) pm = (int)lrint(--k * period);
  return pm;
}

// Segments are half-open, so a boundary sample belongs to the later one. A position past the end
// gives the closing silence.
const TvSegment *seg_at(const TvRecording &rec, int p) {
  for (const TvSegment &s : rec.segs)
    if (p >= s.start && p < s.end) return &s;
  return &rec.segs.back();
}

/* Seconds of a sample position, half a sample in, so that the feature's
 * fixed point and the audio step's conversion give the sample back. */
float sec(int sample, int rate) { return (float)((sample + 0.5) / rate); }

struct UnitSpan {
  int start, mid, end;
};

/* Units of a recording: diphone units run from the middle of one phone to
 * the middle of the next (the silences count as phones); half-phone units
 * are the halves, with the silences whole at both ends. */
std::vector<UnitSpan> unit_spans(const TvRecording &rec, bool half) {
  std::vector<UnitSpan> u;
  int n = (int)rec.segs.size();
  auto mid = [&](int i) { return (rec.segs[i].start + rec.segs[i].end) / 2; };
  if (!half) {
    // Each unit ends where the next one starts, so neighbours from one recording join without a
    // gap. Six phones with their two silences make 8 segments and 7 units; the unit's mid is the
    // phone boundary.
    for (int i = 0; i + 1 < n; i++) u.push_back({mid(i), rec.segs[i + 1].start, mid(i + 1)});
  } else {
    const TvSegment &lead = rec.segs[0], &tail = rec.segs[n - 1];
    // The outer third of the silence is left out. A lead of 2400 samples gives start 800, mid 1600
    // and end 2400, and the closing silence below mirrors this by stopping at two thirds. Six
    // phones make 14 half-phone units.
    u.push_back({lead.start + (lead.end - lead.start) / 3, (lead.start + 2 * lead.end) / 3, lead.end});
    for (int i = 1; i + 1 < n; i++) {
      int m = mid(i);
      u.push_back({rec.segs[i].start, (rec.segs[i].start + m) / 2, m});
      u.push_back({m, (m + rec.segs[i].end) / 2, rec.segs[i].end});
    }
    u.push_back({tail.start, tail.start + (tail.end - tail.start) / 3,
                 tail.start + 2 * (tail.end - tail.start) / 3});
  }
  return u;
}

struct FeatDecl {
  const char *name, *kind;
  int precision;
};

const FeatDecl kRunFeats[] = {{"p1", "phone", 0},  {"p2", "phone", 0},  {"durp1", "", 3},
                              {"f0dh1", "", 1},    {"f0dh2", "", 1},    {"nrgp1", "", 2}};
/* The half-phone variant also carries the half-phone unit's own F0 and
 * energy (the diphone features above number their phones as diphone units
 * do, so on half-phone units they hold another phone's values); no cost
 * function reads them, so the search is that of the features above. */
const FeatDecl kHalfPhoneRunFeats[] = {{"hp_f0", "", 1}, {"hp_nrg", "", 2}};
const FeatDecl kBuildFeats[] = {
    {"srcs", "", kSrcPrecision}, {"srcm", "", kSrcPrecision}, {"srce", "", kSrcPrecision},
    {"vce_p1", "", kSrcPrecision}, {"vce_p2", "", kSrcPrecision}, {"sptid", "", 0},
    {"f0p1", "", 1}, {"f0p2", "", 1}, {"lsf12p1", "", 0}, {"lsf12p2", "", 0}};

// Returns false so that a failing step can report and return in one expression.
bool fail(const char *what) {
  fprintf(stderr, "test voice: %s failed\n", what);
  return false;
}

bool setup_phones(KLMR_voice *v, bool half) {
  if (!KLMR_voice_set_unittype(v, half ? 2 : 0)) return fail("unit type");
  /* The header says what the loader rebuilds the grid from. */
  KLMR_voice_header_set_value(v->header, "UNITTYPE", -1, half ? "2" : "0", 1);
  KLMR_voice_header_set_value(v->header, "VOICE_NAME", -1, "tessaline-test", -1);
  KLMR_voice_header_set_value(v->header, "LANGUAGE_ID", -1, "en", 2);
  for (const PhoneDef &p : kPhones)
    if (!KLMR_voice_set_phone(v, p.name, S(p.name), "x", 1, "y", 1, "z", 1, p.kind == ARCHI,
                              p.kind == VOWEL, 0, 0, 0, 0, 0, 0))
      return fail(p.name);
  for (const char *t : KLMR_XML_TAGS_LBL) KLMR_voice_add_xml(v, t, S(t));
  KLMR_voice_add_xml(v, KLMR_XML_BOOKMARK, S(KLMR_XML_BOOKMARK));
  for (const char *a : KLMR_XML_ATTRIB_LBL) KLMR_voice_add_xmlatt(v, a, S(a));
  const char *more[] = {KLMR_XML_NAME, KLMR_XML_OFFSET, "entry", "lexname", "ltsname", "lts",
                        "spurt_id", "variant"};
  for (const char *a : more) KLMR_voice_add_xmlatt(v, a, S(a));
  // Each single consonant is a legal onset and no cluster is, so KLMR_syl_max_onset has only
  // one-consonant onsets to choose from.
  for (const PhoneDef &p : kPhones)
    if (p.kind != VOWEL && p.kind != ARCHI) KLMR_voice_set_onset(v, p.name, S(p.name));
  // Must follow the phone declarations and come before KLMR_voice_add_aphone, since finalising the
  // model is what creates the archiphone records.
  if (!KLMR_voice_finalise_model(v)) return fail("model");
  if (!KLMR_voice_add_aphone(v, "N", 1, 0, 0, 3, 0, 0, 0, 1)) return fail("archiphone");
  // N becomes m in the contexts p, m and w, and n by the general rule. In "san pari" the N of san
  // therefore turns into m.
  int ok = KLMR_voice_add_rule(v, "N", 1, 2, "N | p", -1, "m", -1);
  ok &= KLMR_voice_add_rule(v, "N", 1, 2, "N | m", -1, "m", -1);
  ok &= KLMR_voice_add_rule(v, "N", 1, 2, "N | w", -1, "m", -1);
  ok &= KLMR_voice_add_rule(v, "N", 1, 6, "N", -1, "n", -1);
  return ok ? true : fail("archiphone rules");
}

bool setup_lexicon(KLMR_voice *v) {
  if (!KLMR_lexmgr_add_lexmgr(v)) return fail("lexicon manager");
  KLMR_lexicon *lex = KLMR_lexmgr_add_lexicon_back(v, "main", 4);
  if (!lex) return fail("lexicon");
  for (int i = 0; i < kTvNumWords; i++)
    if (!KLMR_lexicon_add_entry(lex, kTvWords[i].text, S(kTvWords[i].text), "default", 7,
                                kTvWords[i].pron, S(kTvWords[i].pron), 1, 3))
      return fail(kTvWords[i].text);
  /* Only system lexicons belong to the voice image: without this the
   * loaded voice would have no lexicon and read every word by rule. */
  if (!KLMR_lexmgr_set_system(v, "main", 4)) return fail("system lexicon");
  int ok = KLMR_ltsmgr_add_lts(v, "en", 2, 30, 4, 8, 10);
  // Each letter reads as the phone of the same name, which gives words outside the lexicon a
  // pronunciation.
  for (const PhoneDef &p : kPhones)
    if (p.kind != ARCHI) ok &= KLMR_ltsmgr_add_backoff(v, "en", 2, p.name, 1, p.name, 1);
  for (const char *vw : {"a", "e", "i", "o", "u"}) ok &= KLMR_ltsmgr_add_sp(v, "en", 2, vw, 1, "V", 1);
  // Patterns run over the vowels of a word: one vowel is stressed, of two the first, of three the
  // middle one. "mira", which is not in kTvWords, has the pattern VV and so gets its stress on the
  // i.
  ok &= KLMR_ltsmgr_add_stress_pat(v, "en", 2, "V", 1, "1", 1, 7);
  ok &= KLMR_ltsmgr_add_stress_pat(v, "en", 2, "VV", 2, "10", 2, 8);
  ok &= KLMR_ltsmgr_add_stress_pat(v, "en", 2, "VVV", 3, "010", 3, 9);
  return ok ? true : fail("letter-to-sound");
}

bool setup_features(KLMR_voice *v, bool half) {
  if (!KLMR_featmgr_add_featmgr(v, 32)) return fail("feature manager");
  int want = 0;
  auto declare = [&](const FeatDecl *fs, int n) {
    for (int i = 0; i < n; i++)
      KLMR_featmgr_set_feat(v, fs[i].name, S(fs[i].name), fs[i].kind, S(fs[i].kind), fs[i].precision);
    want += n;
  };
  auto count = [](const auto &a) { return (int)(sizeof a / sizeof a[0]); };
  declare(kRunFeats, count(kRunFeats));
  if (half) declare(kHalfPhoneRunFeats, count(kHalfPhoneRunFeats));
  declare(kBuildFeats, count(kBuildFeats));
  // The results of the single declarations are not looked at; a rejected or repeated feature shows
  // up here as a count that is too low.
  if (KLMR_featmgr_no_feats(v) != want) return fail("feature declarations");
  return true;
}

/* Build data of one recording: one row per unit, columns in build-feature
 * order: srcs srcm srce vce_p1 vce_p2 sptid(unused) f0p1 f0p2 lsf12p1 lsf12p2. */
KLMR_farray *build_data(KLMR_voice *v, const TvRecording &rec, int rate, bool half) {
  std::vector<UnitSpan> spans = unit_spans(rec, half);
  // The rows hold build features only, so their width is the full feature width less the run
  // features. The lsf12 features take 12 columns each, which the loop over k below fills from
  // their first column on.
  int cols = KLMR_featmgr_width(v) - KLMR_featmgr_runwidth(v);
  KLMR_farray *b = KLMR_farray_new((int)spans.size(), cols);
  auto col = [&](const char *name) { return KLMR_featmgr_supidx(v, KLMR_featmgr_fidx(v, name, S(name))); };
  int cs = col("srcs"), cm = col("srcm"), ce = col("srce"), c1 = col("vce_p1"), c2 = col("vce_p2");
  int cf1 = col("f0p1"), cf2 = col("f0p2"), cl1 = col("lsf12p1"), cl2 = col("lsf12p2");
  for (int u = 0; u < (int)spans.size(); u++) {
    const UnitSpan &s = spans[u];
    KLMR_farray_set(b, u, cs, sec(s.start, rate));
    KLMR_farray_set(b, u, cm, sec(s.mid, rate));
    KLMR_farray_set(b, u, ce, sec(s.end, rate));
    // The end is exclusive, so the last sample of the unit is looked up; s.end itself could
    // already lie in the next phone.
    const TvSegment *first = seg_at(rec, s.start), *last = seg_at(rec, s.end - 1);
    // Zero stands for no pitchmark, as on an unvoiced edge. Real marks of voiced phones are well
    // above 0 because of the leading silence. The mark for the right edge is strictly before the
    // end, since that sample is no longer part of the unit.
    int pre = first->voiced ? pitchmark_before(rec, rate, s.start, false) : 0;
    int post = last->voiced ? pitchmark_before(rec, rate, s.end, true) : 0;
    KLMR_farray_set(b, u, c1, pre > 0 ? sec(pre, rate) : 0.0f);
    KLMR_farray_set(b, u, c2, post > 0 ? sec(post, rate) : 0.0f);
    KLMR_farray_set(b, u, cf1, first->voiced ? rec.f0 : 0.0f);
    KLMR_farray_set(b, u, cf2, last->voiced ? rec.f0 : 0.0f);
    for (int k = 0; k < 12; k++) {
      // Made-up values that depend only on the phone at the edge: phone 3 starts with 277, 527,
      // 777. Two units meeting inside the same phone thus carry equal vectors, while different
      // phones differ by 9 per id step in each coefficient.
      KLMR_farray_set(b, u, cl1 + k, (float)(250 * (k + 1) + 9 * first->phone));
      KLMR_farray_set(b, u, cl2 + k, (float)(250 * (k + 1) + 9 * last->phone));
    }
  }
  return b;
}

/* Runs the front end of a build sentence up to its phones. */
bool front_end(KLMR_spurt *s, const std::string &xml) {
  KLMR_spurt_clear(s);
  KLMR_spurt_parse(s, xml.c_str(), (int)xml.size());
  for (int i = 0; i < KLMR_spurt_no_words(s); i++) {
    const char *pron = pron_of(KLMR_spurt_word(s, i));
    if (!pron || !KLMR_set_pronunciation(s, i, pron, S(pron), 3)) return fail("pronunciation");
  }
  // Runs once all words have their phones, because the context of an archiphone at a word end is
  // in the next word. Syllables are formed afterwards, from the resolved phones.
  KLMR_voice_aphone_apply_all(s);
  KLMR_syl_max_onset(s);
  return KLMR_spurt_no_phones(s) > 0 && KLMR_spurt_error_type(s) == 0 ? true : fail("front end");
}

bool add_recordings(TestVoice *tv) {
  KLMR_voice *v = tv->voice;
  int rate = tv->opt.rate;
  bool half = tv->opt.half_phone;
  int nrec = tv->opt.tiny ? 3 : (tv->opt.codec == 0 ? kNumRecordings : kNumCodedRecordings);
  /* Room for the audio: samples for a raw store, bytes (generously) for a
   * coded one. */
  int cap = (nrec + kSpareRecordings) * (int)(rate * 2.0);
  // The capacity allows two seconds per recording: 38 recordings at 16000 make 1216000.
  if (!KLMR_audmgr_add_audmgr(v, tv->opt.codec, nrec + kSpareRecordings, cap, rate))
    return fail("audio store");
  KLMR_spurt *s = KLMR_spurt_new(v);
  if (!s) return fail("utterance");
  bool ok = true;
  for (int r = 0; r < nrec && ok; r++) {
    TvRecording rec;
    char name[16];
    snprintf(name, sizeof name, "rec%02d", r);
    rec.name = name;
    rec.text = sentence(r, tv->opt.tiny);
    rec.f0 = tv_f0(r);
    // The spurt_id is the same name under which the audio is added below, which ties the units to
    // their recording.
    std::string xml = "<spurt spurt_id=\"" + rec.name + "\">" + rec.text + "</spurt>";
    if (!(ok = front_end(s, xml))) break;
    std::vector<int> ids;
    for (int i = 0; i < s->no_phones; i++) ids.push_back(s->phones[i].pidx);
    // A seed per recording makes the noise and dither differ between recordings but repeat from
    // run to run.
    synthesize(v, rec, ids, rate, 1000u + (unsigned)r);
    // The length is in bytes, two per sample.
    if (!KLMR_audmgr_addspt(v, name, S(name), rec.wav.data(), (int)(2 * rec.wav.size()), 0.0f,
                            0.0f)) {
      ok = fail("recording");
      break;
    }
    /* The recording's own prosody as the phones' targets. */
    for (int i = 0; i < s->no_phones; i++) {
      const TvSegment &sg = rec.segs[i + 1];
      KLMR_spurt_phone *ph = &s->phones[i];
      ph->dur = (float)(sg.end - sg.start) / rate;
      ph->f0h1 = ph->f0h2 = sg.voiced ? rec.f0 : 0.0f;
      double e = 0;
      for (int k = sg.start; k < sg.end; k++) e += (double)rec.wav[k] * rec.wav[k];
      // Log of the RMS, with 1 added so that silence gives 0 rather than minus infinity; an RMS of
      // 1000 gives about 6.91. The division needs a segment of at least one sample.
      ph->lognrg = (float)log(1.0 + sqrt(e / (sg.end - sg.start)));
    }
    KLMR_farray *b = build_data(v, rec, rate, half);
    KLMR_spurt_set_sup(s, b);
    // The prosody step is not run: its values were written into the phones above, and the status
    // is set as if it had finished so that feature extraction can go on.
    KLMR_spurt_overide_status(s, KLMR_SPURT_PROS_END);
    KLMR_featmgr_fx(s);
    // Detaches the build data before it is deleted, as the utterance is used again for the next
    // recording.
    KLMR_spurt_set_sup(s, nullptr);
    KLMR_farray_delete(b);
    if (KLMR_spurt_status(s) != KLMR_SPURT_FEAT_END) ok = fail("feature extraction");
    tv->recs.push_back(rec);
  }
  KLMR_spurt_delete(s);
  return ok;
}

/* Every type without tokens gets a hard next-best link to a type with
 * tokens: the same left side and a right side of the same kind, else the
 * same left side, else any. */
bool link_next_best(KLMR_voice *v) {
  // tk_counts is a flat table of rows * cols, one cell per unit type. Cell 0 is never chosen as a
  // link target below.
  int rows = KLMR_voice_no_rphones(v) + 1, cols = KLMR_voice_no_sunits(v);
  auto count = [&](int r, int c) { return v->tk_counts[r * cols + c]; };
  auto kind = [&](int id) {
    const PhoneDef *d = id > 0 ? phone_def(KLMR_voice_pidx2phone(v, id)) : nullptr;
    // Ids without a phone, such as 0 for silence, get the kind -1 and so match one another.
    return d ? (int)d->kind : -1;
  };
  int any_r = -1, any_c = -1;
  for (int r = 0; r < rows && any_r < 0; r++)
    for (int c = 0; c < cols; c++)
      if (count(r, c) > 0 && r * cols + c > 0) {
        any_r = r;
        any_c = c;
        break;
      }
  if (any_r < 0) return fail("tokens");
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) {
      if (count(r, c) > 0) continue;
      int br = any_r, bc = any_c, best = 0;
      for (int r2 = 0; r2 < rows; r2++)
        for (int c2 = 0; c2 < cols; c2++) {
          if (count(r2, c2) == 0 || r2 * cols + c2 == 0) continue;
          // The same row scores 5, as its kind matches too, and 7 with a right side of the same
          // kind. The same column scores 5, or 6 with a left side of the same kind. With two
          // columns or fewer, c is no phone id, so its kind is not compared and the same column is
          // worth 3 or 4.
          int score = (r2 == r ? 4 : 0) + (c2 == c ? 3 : 0) +
                      (cols > 2 && kind(c2) == kind(c) ? 2 : 0) + (kind(r2) == kind(r) ? 1 : 0);
          // Strictly greater, so the first of equal candidates wins and the links do not vary
          // between builds. When nothing scores, the first type with tokens stays.
          if (score > best) {
            best = score;
            br = r2;
            bc = c2;
          }
        }
      if (!KLMR_voice_set_nextbest(v, r, c, br, bc)) return fail("next-best link");
    }
  return true;
}

bool add_cost_model(KLMR_voice *v) {
  if (!KLMR_cfmgr_add_cfmgr(v, 16, 1, 1)) return fail("cost manager");
  struct Cf {
    const char *name, *dm, *pre, *post;
    float weight, scale;
  };
  // An entry with an empty post is a target cost on one feature. The join entries name two: the
  // value at the right edge of the left unit and the one at the left edge of the right unit, such
  // as f0p2 against f0p1.
  const Cf cfs[] = {
      {"tgtdur", "abs", "durp1", "", 1.0f, 10.0f},   {"tgtf0a", "absst", "f0dh1", "", 0.5f, 1.0f},
      {"tgtf0b", "absst", "f0dh2", "", 0.5f, 1.0f},  {"tgtnrg", "abs", "nrgp1", "", 0.5f, 1.0f},
      {"joinf0", "absst", "f0p2", "f0p1", 1.0f, 1.0f},
      {"joinlsf12", "lsf12", "lsf12p2", "lsf12p1", 0.5f, 100.0f},
  };
  for (const Cf &c : cfs) {
    if (!KLMR_cfmgr_add_cf(v, c.name, -1, c.dm, -1, c.pre, -1, c.post, S(c.post), "", 0))
      return fail(c.name);
    if (!KLMR_cfmgr_set_weights(v, c.name, -1, c.weight, c.scale)) return fail(c.name);
  }
  for (const PhoneDef &p : kPhones)
    if (p.kind != ARCHI) KLMR_cfmgr_set_tij(v, p.name, -1, p.kind == VOWEL ? 0.5f : 0.2f);
  return KLMR_voice_finalise_cfs(v) ? true : fail("cost model");
}

}  // namespace

TestVoice::~TestVoice() { KLMR_voice_delete(voice); }

// Each recording has its own F0, from 95 Hz for r = 0 to 240 Hz for r = 29, so pitch differs
// between units of different recordings.
float tv_f0(int r) { return 95.0f + 5.0f * (float)r; }

namespace {

/* Images and recordings of the voices built so far in this process: a
 * voice is built once per option set and then loaded from its image. */
struct Built {
  TvOptions opt;
  std::vector<uint8_t> image;
  std::vector<TvRecording> recs;
};
std::vector<Built> &built_cache() {
  static std::vector<Built> cache;
  return cache;
}

// load_image is left out, since the image is the same with or without it. An option that changes
// the built voice must be compared here, or tv_build hands out a cached voice with other settings.
bool same(const TvOptions &a, const TvOptions &b) {
  return a.codec == b.codec && a.half_phone == b.half_phone && a.tiny == b.tiny && a.rate == b.rate;
}

KLMR_voice *load_image(const std::vector<uint8_t> &image) {
  // The loader gets its own copy of the bytes, so the cached image stays unchanged and can be
  // loaded again.
  uint8_t *img = KLMR_voice_data_new((int32_t)image.size());
  memcpy(img, image.data(), image.size());
  KLMR_voice *loaded = KLMR_voice_new_const(img, (int32_t)image.size());
  if (loaded && loaded->error_flag) {
    fprintf(stderr, "test voice: %s", KLMR_buf_get(KLMR_voice_error(loaded)));
    KLMR_voice_delete(loaded);
    loaded = nullptr;
  }
  return loaded;
}

}  // namespace

TestVoice *tv_build(const TvOptions &opt) {
  // Only requests for a loaded voice use the cache; otherwise the caller gets the voice just as it
  // was built.
  if (opt.load_image)
    for (const Built &b : built_cache())
      if (same(b.opt, opt)) {
        TestVoice *tv = new TestVoice;
        tv->opt = opt;
        tv->image = b.image;
        tv->recs = b.recs;
        tv->voice = load_image(b.image);
        if (!tv->voice) {
          delete tv;
          return nullptr;
        }
        return tv;
      }
  TestVoice *tv = new TestVoice;
  tv->opt = opt;
  tv->voice = KLMR_voice_new_empty();
  KLMR_voice *v = tv->voice;
  // The order is fixed: features need the phones, recordings need the finalised features and the
  // lexicon's phones, and next-best links need the token counts the recordings leave behind. The
  // first failure stops the chain.
  bool ok = v && setup_phones(v, opt.half_phone) && setup_lexicon(v) && setup_features(v, opt.half_phone) &&
            KLMR_voice_finalise_features(v) && add_recordings(tv) && link_next_best(v);
  if (ok) {
    KLMR_voice_finalise_tdat(v);
    KLMR_voice_buildfinished(v);
    ok = add_cost_model(v);
  }
  if (ok) {
    // Taken after the cost model is added, so that a loaded voice has it as well.
    tv->image = tess_voice_image_bytes(v);
    ok = !tv->image.empty() || fail("image writer");
  }
  if (ok) built_cache().push_back({opt, tv->image, tv->recs});
  if (ok && opt.load_image) {
    KLMR_voice *loaded = load_image(tv->image);
    if (!loaded) {
      ok = fail("loader");
    } else {
      // The built voice is deleted only once its replacement has loaded; on failure it stays in tv
      // and goes with it.
      KLMR_voice_delete(v);
      tv->voice = loaded;
    }
  }
  if (!ok) {
    delete tv;
    return nullptr;
  }
  return tv;
}

KLMR_voice *tv_load_split(const TestVoice *tv, const std::string &path, bool tdat_on_disk,
                          bool audio_on_disk) {
  return tess_split_load(tv->image, path, tdat_on_disk, audio_on_disk, 12);
}

// The pointer refers into tv->recs and is valid no longer than tv.
const TvRecording *tv_recording(const TestVoice *tv, const char *name) {
  for (const TvRecording &r : tv->recs)
    if (r.name == name) return &r;
  return nullptr;
}

// Finds only audio copied unchanged from a recording, and gives the first match. The dither makes
// longer stretches unique, but a very short one may match elsewhere. n must be at least 1, and rec
// and pos are left alone when nothing matches.
int tv_locate(const TestVoice *tv, const int16_t *x, int n, int *rec, int *pos) {
  for (size_t r = 0; r < tv->recs.size(); r++) {
    const std::vector<int16_t> &w = tv->recs[r].wav;
    for (int p = 0; p + n <= (int)w.size(); p++) {
      if (w[p] != x[0] || memcmp(&w[p], x, sizeof(int16_t) * (size_t)n) != 0) continue;
      *rec = (int)r;
      *pos = p;
      return 1;
    }
  }
  return 0;
}

// The sentences cover archiphones before a labial ("san pari", "lon mano"), punctuation, and
// "mira", which is not in the lexicon and is read by rule.
std::vector<std::string> tv_sentences() {
  return {
      "<spurt >mano lina sole</spurt>",
      "<spurt >kafe tumi san pari.</spurt>",
      "<spurt >hola vera, lon mano zeno wiru.</spurt>",
      "<spurt >jaki muse rano tela mira fuji.</spurt>",
  };
}

// Runs the whole chain from XML to audio, one lattice column at a time, and returns the
// utterance's error type, 0 for none. The caller keeps the utterance and the buffer; the two
// search objects live only for this call.
int tv_synth(KLMR_spurt *spurt, const char *xml, KLMR_abuf *abuf,
             const std::function<void(int)> &after_column, const std::function<void()> &before_reset) {
  KLMR_lexicon_search *lx = KLMR_lexicon_search_new();
  KLMR_lts_search *lts = KLMR_lts_search_new(0);
  spurt = KLMR_spurt_clear(spurt);
  KLMR_spurt_parse(spurt, xml, S(xml));
  for (int i = 0; i < KLMR_spurt_no_words(spurt); i++) {
    const char *word = KLMR_spurt_word(spurt, i);
    int r = KLMR_spurt_pron_multilts(spurt, lx, lts, word, S(word), "", 0, "", 0, "", 0, 0);
    // A result of 1 means the lexicon had the word; otherwise the pronunciation comes from the
    // letter-to-sound search and -1 takes the place of a frequency.
    const char *pron = r == 1 ? lx->pron : lts->result;
    KLMR_set_pronunciation(spurt, i, pron, S(pron), r == 1 ? lx->freq : -1);
  }
  KLMR_voice_aphone_apply_all(spurt);
  KLMR_syl_max_onset(spurt);
  KLMR_pros_raw(spurt);
  KLMR_featmgr_fx(spurt);
  // The targets are computed and the lattice is not yet set up, so a test can still change them
  // here.
  if (before_reset) before_reset();
  KLMR_ltcmgr_reset(spurt);
  KLMR_ltcmgr_set_tkid(spurt);
  int columns = KLMR_spurt_no_units(spurt);
  // Column 0 has no column to its left, so it gets rules, pruning and target costs but no join or
  // nominee step.
  if (KLMR_spurt_no_phones(spurt) > 0) {
    KLMR_ltcmgr_rules(spurt, 0);
    KLMR_prnmgr_symprn(spurt, 0);
    KLMR_ltcmgr_calc_tgt(spurt, 0);
  }
  // The extra condition runs the body once even without units, so the audio step and after_column
  // are also called for an empty utterance.
  for (int t = 0; t < columns || t == 0; t++) {
    if (t > 0) {
      KLMR_ltcmgr_rules(spurt, t);
      KLMR_prnmgr_symprn(spurt, t);
      KLMR_ltcmgr_calc_tgt(spurt, t);
      KLMR_ltcmgr_calc_join(spurt, t);
      KLMR_ltcmgr_set_nominees(spurt, t);
    }
    // Called after every column rather than once at the end, so audio can be appended as soon as
    // the search has settled on units.
    KLMR_audmgr_fill_abuf(spurt, t, abuf);
    if (after_column) after_column(t);
  }
  KLMR_lexicon_search_delete(lx);
  KLMR_lts_search_delete(lts);
  return KLMR_spurt_error_type(spurt);
}
