/* Utterance record: lifecycle (new, clear, voice change, delete), the
 * accessors with their out-of-range answers, the unit-to-phone mapping
 * against enumeration, and phone editing against a model. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "src/utt/error.h"
#include "src/features/features.h"
#include "src/utt/spurt.h"
#include "src/audio/abuf.h"
#include "tests/support/spurt_fixture.h"
#include "toolkit/oswrappers.h"

namespace {

// Owns one test voice and one utterance made from it, so that a test can leave at a failed
// assertion without leaking either. The destructor deletes the utterance first because it still
// points at the voice and shares the voice's phone dictionary.
struct Utt {
  KLMR_voice *v;
  KLMR_spurt *s;
  explicit Utt(int unittype = 0, const char *lang = "eng") {
    v = spurt_test_voice(unittype, lang);
    s = KLMR_spurt_new(v);
  }
  ~Utt() {
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);
  }
};

// The copy includes the terminating NUL (strlen + 1 bytes) and comes from the toolkit allocator.
// The tests store it in a voice's path field and do not free it themselves.
char *copy_path(const char *p) {
  char *c = static_cast<char *>(KLUX_malloc(strlen(p) + 1));
  memcpy(c, p, strlen(p) + 1);
  return c;
}

// Runs for a diphone voice (0) and for a voice with two units per phone (2), since unit counts and
// capacities are derived differently for the two.
TEST(SpurtLifecycle, NewUtterance) {
  for (int k : {0, 2}) {
    Utt u(k);
    ASSERT_NE(u.s, nullptr);
    EXPECT_EQ(KLMR_spurt_status(u.s), KLMR_SPURT_EMPTY);
    EXPECT_EQ(KLMR_spurt_no_words(u.s), 0);
    EXPECT_EQ(KLMR_spurt_no_phones(u.s), 0);
    // An utterance without phones still has its pauses: a diphone voice sees them as a single
    // boundary, while two units per phone leave the leading and the trailing unit.
    EXPECT_EQ(KLMR_spurt_no_units(u.s), k == 0 ? 1 : 2);
    EXPECT_EQ(KLMR_spurt_pst_break(u.s), -1);
    // The unit capacity follows from a start capacity of 80 phones: 80 + 1 = 81 boundaries for
    // diphones, 2 * 80 + 2 = 162 for halves with the two outer units.
    EXPECT_EQ(u.s->unit_cap, k == 0 ? 81 : 162);
    EXPECT_EQ(u.s->pdict, u.v->pdict);
    EXPECT_EQ(KLMR_spurt_voice(u.s), u.v);
    EXPECT_EQ(memcmp(u.s->lang, "eng", 3), 0);
    EXPECT_EQ(u.s->tdat_file, nullptr);
    EXPECT_EQ(u.s->audio_file, nullptr);
    EXPECT_STREQ(KLMR_buf_get(KLMR_spurt_error(u.s)), "");
  }
  // The calls on a null voice or a null utterance must return harmlessly: no utterance is made,
  // the delete does nothing and the unit count is 0.
  EXPECT_EQ(KLMR_spurt_new(NULL), nullptr);
  KLMR_spurt_delete(NULL);
  EXPECT_EQ(KLMR_spurt_no_units(NULL), 0);
}

// The expected array has exactly three bytes and no room for a NUL, so the comparison is a memcmp
// and not a string compare. "en-GB" is cut to 'e', 'n', '-', shorter codes are padded with zeros,
// and a voice without a language gives three zeros.
TEST(SpurtLifecycle, LanguageCopiesAtMostThreeBytesUpToItsNul) {
  struct {
    const char *lang;
    char want[3];
  } cases[] = {{NULL, {0, 0, 0}}, {"e", {'e', 0, 0}}, {"en", {'e', 'n', 0}}, {"en-GB", {'e', 'n', '-'}}};
  for (auto &c : cases) {
    Utt u(0, c.lang);
    EXPECT_EQ(memcmp(u.s->lang, c.want, 3), 0) << (c.lang ? c.lang : "(none)");
  }
}

// The cases share one utterance, so the capacity left by one case is the start of the next. 50
// words are the largest count whose array survives a clear; 51 words take it back to 10, and 5
// words then fit without growth.
TEST(SpurtLifecycle, ClearShrinksGrownArraysOnly) {
  Utt u;
  struct {
    int words;
    int cap_after;
  } cases[] = {{50, 50}, {51, 10}, {5, 10}};
  for (auto &c : cases) {
    KLMR_spurt_clear(u.s);
    for (int i = 0; i < c.words; i++) spurt_test_add_word(u.s, "w", {1});
    KLMR_spurt_clear(u.s);
    EXPECT_EQ(u.s->word_cap, c.cap_after) << c.words;
    EXPECT_EQ(u.s->no_words, 0);
    EXPECT_EQ(u.s->no_units, 0);
    // The loop runs over the whole capacity and not the word count, which is 0 by now: a later
    // sentence must not find word ids of an earlier one in unused slots.
    for (int i = 0; i < u.s->word_cap; i++) EXPECT_EQ(u.s->words[i].wid, 0);
  }
  /* phones: more than 400 go back to 80 and the unit capacity follows */
  for (int i = 0; i < 401; i++) spurt_test_add_word(u.s, "w", {1});
  // The phone array grows in steps of 80, so 401 phones need six steps, 480 in all. This is past
  // the 400 that a clear keeps.
  EXPECT_EQ(u.s->phone_cap, 480);
  KLMR_spurt_clear(u.s);
  EXPECT_EQ(u.s->phone_cap, 80);
  EXPECT_EQ(u.s->unit_cap, 81);
}

// Covers both sides of the limit for the utterance's own word dictionary: with 200 entries a clear
// keeps it, with 201 it starts empty again.
TEST(SpurtLifecycle, ClearKeepsSmallOwnDictionaries) {
  Utt u;
  for (int n : {200, 201}) {
    KLMR_spurt_clear(u.s);
    KLUX_dict *before = u.s->wdict;
    int id = 0;
    for (int i = 0; i < n; i++) {
      std::string w = "word" + std::to_string(i);
      id = KLUX_dict_add_entry(u.s->wdict, w.c_str(), (int)w.size());
    }
    // New entries get indexes counting down from -1. In the second pass the 200 words of the first
    // are still in the kept dictionary, so adding them again yields their old indexes and just
    // "word200" is new, at -201.
    EXPECT_EQ(id, -n);
    KLMR_spurt_clear(u.s);
    if (n == 200) {
      EXPECT_EQ(u.s->wdict, before);
      EXPECT_STREQ(KLUX_dict_lookup_index(u.s->wdict, -200), "word199");
    } else {
      // Emptiness is checked by size and by the next free index being back at -1. The pointer is
      // not compared, since a new dictionary could be given the address of the old one.
      EXPECT_EQ(KLUX_dict_size(u.s->wdict), 0);
      EXPECT_EQ(u.s->wdict->loc, -1);
    }
  }
  // The phone dictionary belongs to the voice, so clearing the utterance must leave that pointer
  // alone.
  EXPECT_EQ(u.s->pdict, u.v->pdict);
}

TEST(SpurtLifecycle, ClearResetsEveryPerSentenceField) {
  Utt u;
  // The document is left unfinished on purpose: neither usel nor spurt is closed, and there is a
  // break before the first word and one after the last. The parser's pending state and both pause
  // fields are therefore in use when the clear comes.
  std::string xml = "<spurt a=\"1\"><break time=\"0.5\" type=\"2\"/>a <usel pitch=\"1\">b<break time=\"1\"/>";
  KLMR_spurt_parse(u.s, xml.c_str(), (int)xml.size());
  KLMR_error_log(KLMR_spurt_error(u.s), "SOMETHING: logged\n");
  u.s->error_type = 1;
  KLMR_farray *sup = KLMR_farray_new(2, 2);
  // The utterance just borrows this array. The clear has to drop the pointer without freeing it,
  // because the test deletes the array itself at the end.
  KLMR_spurt_set_sup(u.s, sup);
  KLMR_spurt_clear(u.s);
  EXPECT_EQ(KLMR_spurt_status(u.s), KLMR_SPURT_EMPTY);
  EXPECT_EQ(KLMR_spurt_error_type(u.s), 0);
  EXPECT_STREQ(KLMR_buf_get(KLMR_spurt_error(u.s)), "");
  EXPECT_EQ(u.s->sup, nullptr);
  EXPECT_FLOAT_EQ(KLMR_spurt_pre_pau(u.s), 0);
  EXPECT_FLOAT_EQ(KLMR_spurt_pst_pau(u.s), 0);
  EXPECT_EQ(u.s->pre_break, 0);
  EXPECT_EQ(KLMR_spurt_pst_break(u.s), -1);
  EXPECT_EQ(u.s->no_tags + u.s->no_atts + u.s->no_words + u.s->no_tinst, 0);
  EXPECT_EQ(u.s->pending_no + u.s->pre_no, 0);
  /* the cleared utterance parses again */
  KLMR_spurt_parse(u.s, xml.c_str(), (int)xml.size());
  EXPECT_EQ(KLMR_spurt_no_words(u.s), 2);
  KLMR_farray_delete(sup);
}

// Repeats the whole cycle on one utterance so that a leak checker sees anything a clear or a voice
// change forgets. The round number inside an attribute makes each document different, so new
// strings are stored in every round.
TEST(SpurtLifecycle, CreateClearSwitchAndDeleteDoNotLeak) {
  KLMR_voice *v0 = spurt_test_voice(0, "eng");
  KLMR_voice *v2 = spurt_test_voice(2, "deu");
  KLMR_spurt *s = KLMR_spurt_new(v0);
  ASSERT_NE(s, nullptr);
  std::string xml = "<spurt a=\"1\"><lex phonemes=\"a b\">one</lex> <foo q=\"";
  for (int r = 0; r < 200; r++) {
    std::string doc = xml + std::to_string(r) + "\">two three</foo> <mark name=\"m\"/></spurt>";
    KLMR_spurt_clear(s);
    KLMR_spurt_parse(s, doc.c_str(), (int)doc.size());
    for (int i = 0; i < 3; i++) spurt_test_add_word(s, "x", {1, 2, 3});
    // Three words come from the document (one, two, three) and three are added by the fixture. A
    // count other than 6 would mean that words of the previous round survived the clear.
    ASSERT_EQ(KLMR_spurt_no_words(s), 6);
    // The voice changes after rounds 49, 99, 149 and 199, going to v2, v0, v2 and v0. Each change
    // therefore goes to the other voice, with another unit type, language and phone dictionary.
    if (r % 50 == 49) {
      KLMR_voice *to = (r / 50) % 2 ? v0 : v2;
      ASSERT_EQ(KLMR_spurt_reset_voice(s, to), 1);
      EXPECT_EQ(KLMR_spurt_voice(s), to);
      EXPECT_EQ(s->pdict, to->pdict);
      EXPECT_EQ(s->units_per_phone, to->unittype);
      // The capacity is computed from the current phone_cap and not from a constant, because a
      // voice change keeps the size of the phone array but has to resize what depends on units per
      // phone.
      EXPECT_EQ(s->unit_cap, to->unittype ? 2 * s->phone_cap + 2 : s->phone_cap + 1);
      EXPECT_EQ(memcmp(s->lang, to == v0 ? "eng" : "deu", 3), 0);
      /* words and phones of the old voice are dropped */
      EXPECT_EQ(KLMR_spurt_no_words(s), 0);
      EXPECT_EQ(KLMR_spurt_status(s), KLMR_SPURT_EMPTY);
      EXPECT_EQ(KLMR_spurt_no_units(s), to->unittype ? 2 : 1);
    }
  }
  EXPECT_EQ(KLMR_spurt_reset_voice(NULL, v0), 0);
  EXPECT_EQ(KLMR_spurt_reset_voice(s, NULL), 0);
  // The utterance has to be deleted before the voices, since it points at v0 after the last
  // change.
  KLMR_spurt_delete(s);
  KLMR_voice_delete(v0);
  KLMR_voice_delete(v2);
}

// Moves one utterance between a voice with its data on disk, one whose file cannot be opened and
// one held in memory. The file handles belong to the utterance and must follow the current voice.
TEST(SpurtLifecycle, VoiceFileHandles) {
  char path[] = "/tmp/spurt_voice_XXXXXX";
  // mkstemp writes the chosen name into the array, which is why path is a writable char array and
  // not a pointer to a literal.
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE *tmp = fdopen(fd, "wb");
  fputs("voice", tmp);
  fclose(tmp);

  KLMR_voice *disk = spurt_test_voice(0);
  disk->tdat_on_disk = 1;
  disk->audio_on_disk = 1;
  disk->path = copy_path(path);
  KLMR_voice *missing = spurt_test_voice(0);
  missing->tdat_on_disk = 1;
  missing->path = copy_path("/nonexistent/dir/voice.bin");
  KLMR_voice *mem = spurt_test_voice(0);

  KLMR_spurt *s = KLMR_spurt_new(disk);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->tdat_file, nullptr);
  EXPECT_NE(s->audio_file, nullptr);
  ASSERT_EQ(KLMR_spurt_reset_voice(s, mem), 1);
  EXPECT_EQ(s->tdat_file, nullptr);
  EXPECT_EQ(s->audio_file, nullptr);
  // A file that cannot be opened does not make the voice change fail: the call returns 1, the
  // handle stays null and the error log names the path. Callers that need the file must look at
  // the handle or the log.
  ASSERT_EQ(KLMR_spurt_reset_voice(s, missing), 1);
  EXPECT_EQ(s->tdat_file, nullptr);
  EXPECT_NE(std::string(KLMR_buf_get(KLMR_spurt_error(s))).find("SPURT: Can't open voice file: /nonexistent/dir/voice.bin\n"),
            std::string::npos);
  ASSERT_EQ(KLMR_spurt_reset_voice(s, disk), 1);
  EXPECT_NE(s->tdat_file, nullptr);
  KLMR_spurt_delete(s);

  // Creation follows the same rule as a change: the utterance exists, without a handle and with
  // the error logged.
  KLMR_spurt *m = KLMR_spurt_new(missing);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->tdat_file, nullptr);
  EXPECT_NE(std::string(KLMR_buf_get(KLMR_spurt_error(m))).find("SPURT: Can't open voice file"), std::string::npos);
  KLMR_spurt_delete(m);

  KLMR_voice_delete(disk);
  KLMR_voice_delete(missing);
  KLMR_voice_delete(mem);
  remove(path);
}

/* ------------------------------------------------------------ units */

struct Unit {
  // Expected answers for one unit: the phone index, the sub-unit index, and the results of the p1
  // and p2 accessors. p1 is a phone id. p2 is the phone on the right for diphones, but the
  // sub-unit number when k is above 0.
  int pidx, sunit, p1, p2;
};

/* Units by enumeration: diphone voices have one unit per phone boundary
 * (phone u-1 | phone u, pauses at both ends); k units per phone give a
 * leading unit, k per phone (halves 0 .. k-1), a trailing unit. */
std::vector<Unit> enumerate_units(int k, const std::vector<int> &ids) {
  std::vector<Unit> out;
  int n = (int)ids.size();
  if (k == 0) {
    // There are n + 1 boundaries, so b also takes the value n. For ids {3, 5} this gives phone
    // indexes -1, 0, 1 with the pairs (0, 3), (3, 5), (5, 0), where 0 stands for the pause; the
    // sub-unit is 1 throughout.
    for (int b = 0; b <= n; b++) out.push_back({b - 1, 1, b > 0 ? ids[b - 1] : 0, b < n ? ids[b] : 0});
  } else {
    // The leading unit acts as the last part of a pause, so its sub-unit is k - 1. Its p2 is the
    // constant 1 whatever k is, so the two differ for k = 1 and k = 3.
    out.push_back({-1, k - 1, 0, 1});
    for (int p = 0; p < n; p++)
      for (int h = 0; h < k; h++) out.push_back({p, h, ids[p], h});
    out.push_back({n, 0, 0, 0});
  }
  return out;
}

// Compares the mapping functions with the enumeration for up to seven phones, including none. The
// seed is fixed, so a failure can be repeated, and each phone gets its own word so that word
// borders cannot influence the unit numbers.
TEST(SpurtUnits, MappingMatchesEnumeration) {
  std::mt19937 rng(7);
  for (int k : {0, 1, 2, 3}) {
    for (int n = 0; n <= 7; n++) {
      Utt u(k);
      std::vector<int> ids;
      for (int i = 0; i < n; i++) ids.push_back(1 + (int)(rng() % 8));
      for (int i = 0; i < n; i++) spurt_test_add_word(u.s, "w", {ids[i]});
      std::vector<Unit> want = enumerate_units(k, ids);
      SCOPED_TRACE("k=" + std::to_string(k) + " n=" + std::to_string(n));
      if (n > 0) EXPECT_EQ(KLMR_spurt_no_units(u.s), (int)want.size());
      else EXPECT_EQ(KLMR_spurt_no_units(u.s), k == 0 ? 1 : 2);
      for (int uu = 0; uu < (int)want.size(); uu++) {
        EXPECT_EQ(KLMR_spurt_uidx_pidx(u.s, uu), want[uu].pidx) << uu;
        EXPECT_EQ(KLMR_spurt_sunit_idx(u.s, uu), want[uu].sunit) << uu;
        EXPECT_EQ(KLMR_spurt_uidx_p1(u.s, uu), want[uu].p1) << uu;
        EXPECT_EQ(KLMR_spurt_uidx_p2(u.s, uu), want[uu].p2) << uu;
      }
      /* units outside the utterance name no phone and read nothing */
      for (int uu : {-5, -1, (int)want.size(), (int)want.size() + 9, 100000}) {
        EXPECT_EQ(KLMR_spurt_uidx_p1(u.s, uu), 0) << uu;
        // The p2 check past the end covers diphones alone, because with k units per phone p2
        // answers a sub-unit number and not a phone. For the same reason of differing meaning, the
        // sub-unit answer of -1 below is tested just for k above 0.
        if (k == 0 || uu < 0) { EXPECT_EQ(KLMR_spurt_uidx_p2(u.s, uu), 0) << uu; }
        if (uu < 0) {
          EXPECT_EQ(KLMR_spurt_uidx_pidx(u.s, uu), -1) << uu;
          if (k) { EXPECT_EQ(KLMR_spurt_sunit_idx(u.s, uu), -1) << uu; }
        }
        // Voices of this fixture have no feature model and so no matrix. The rows of units that do
        // exist are covered by the SpurtFeatures tests.
        EXPECT_EQ(KLMR_spurt_tgt(u.s, uu), nullptr);
      }
    }
  }
}

TEST(SpurtUnits, SpecExamples) {
  Utt d(0);
  for (int id : {3, 5, 7}) spurt_test_add_word(d.s, "w", {id});
  std::vector<int> pidx, p1, p2;
  for (int uu = 0; uu < 4; uu++) {
    pidx.push_back(KLMR_spurt_uidx_pidx(d.s, uu));
    p1.push_back(KLMR_spurt_uidx_p1(d.s, uu));
    p2.push_back(KLMR_spurt_uidx_p2(d.s, uu));
  }
  EXPECT_EQ(pidx, (std::vector<int>{-1, 0, 1, 2}));
  EXPECT_EQ(p1, (std::vector<int>{0, 3, 5, 7}));
  EXPECT_EQ(p2, (std::vector<int>{3, 5, 7, 0}));

  Utt h(2);
  spurt_test_add_word(h.s, "w", {4, 6});
  std::vector<int> hp, hs, h1;
  // Two phones with two halves each and the two outer units make 2 * 2 + 2 = 6 units. Units 1 and
  // 2 are the halves of phone 4, units 3 and 4 those of phone 6.
  for (int uu = 0; uu < 6; uu++) {
    hp.push_back(KLMR_spurt_uidx_pidx(h.s, uu));
    hs.push_back(KLMR_spurt_sunit_idx(h.s, uu));
    h1.push_back(KLMR_spurt_uidx_p1(h.s, uu));
  }
  EXPECT_EQ(hp, (std::vector<int>{-1, 0, 0, 1, 1, 2}));
  EXPECT_EQ(hs, (std::vector<int>{1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(h1, (std::vector<int>{0, 4, 4, 6, 6, 0}));
}

/* ------------------------------------------------------------ accessors */

TEST(SpurtAccess, OutOfRangeAnswersSentinels) {
  Utt u;
  spurt_test_add_word(u.s, "hello", {1, 2});
  spurt_test_add_word(u.s, "there", {3});
  int n = KLMR_spurt_no_phones(u.s);
  ASSERT_EQ(n, 3);
  // The first five getters stand in the same order as the setters below, and the loop over s
  // relies on this pairing. The sixth getter has no setter in the list and is used for the range
  // check alone.
  float (*getters[])(KLMR_spurt *, int) = {KLMR_spurt_phone_dur,  KLMR_spurt_phone_start, KLMR_spurt_phone_end,
                                           KLMR_spurt_phone_f0h1, KLMR_spurt_phone_f0h2,  KLMR_spurt_phone_lognrg};
  int (*setters[])(KLMR_spurt *, int, float) = {KLMR_spurt_phone_set_dur, KLMR_spurt_phone_set_start,
                                                KLMR_spurt_phone_set_end, KLMR_spurt_phone_set_f0h1,
                                                KLMR_spurt_phone_set_f0h2};
  // The same bad indexes serve for phones, words and syllables: with three phones, two words and
  // no syllables, each of them is out of range for all three.
  for (int i : {-1, n, n + 100, -100}) {
    for (auto g : getters) EXPECT_EQ(g(u.s, i), -1.0f);
    for (auto st : setters) EXPECT_EQ(st(u.s, i, 2.0f), 0);
    EXPECT_EQ(KLMR_spurt_pidx(u.s, i), 0);
    EXPECT_STREQ(KLMR_spurt_pidx_word(u.s, i), "-");
    EXPECT_EQ(KLMR_spurt_phone_word_initial(u.s, i), -1);
    EXPECT_STREQ(KLMR_spurt_word(u.s, i), "");
    EXPECT_EQ(KLMR_spurt_words_no_syl(u.s, i), 0);
    EXPECT_EQ(KLMR_spurt_syl_nuc(u.s, i), -1);
  }
  for (int s = 0; s < 5; s++) {
    // Phone 1 is written next to each write to phone 2 and read back after the loop, so a setter
    // that hits the neighbouring phone is noticed. The values 1.5 to 5.5 differ by field, so a
    // getter that reads another field fails.
    EXPECT_EQ(KLMR_spurt_phone_set_dur(u.s, 1, 0.25f), 1);
    EXPECT_EQ(setters[s](u.s, 2, 1.5f + s), 1);
    EXPECT_EQ(getters[s](u.s, 2), 1.5f + s);
  }
  EXPECT_EQ(KLMR_spurt_phone_dur(u.s, 1), 0.25f);
  EXPECT_STREQ(KLMR_spurt_pidx_word(u.s, 1), "hello");
  EXPECT_STREQ(KLMR_spurt_pidx_word(u.s, 2), "there");
  EXPECT_EQ(KLMR_spurt_pidx(u.s, 2), 3);
  // The answer is the index of the word that starts at this phone, or -1 inside a word: phone 0
  // starts word 0, phone 1 continues it, phone 2 starts word 1.
  EXPECT_EQ(KLMR_spurt_phone_word_initial(u.s, 0), 0);
  EXPECT_EQ(KLMR_spurt_phone_word_initial(u.s, 1), -1);
  EXPECT_EQ(KLMR_spurt_phone_word_initial(u.s, 2), 1);
  /* a phone whose word index is corrupt reads no word */
  u.s->phones[1].word = 99;
  EXPECT_STREQ(KLMR_spurt_pidx_word(u.s, 1), "-");
  EXPECT_EQ(KLMR_spurt_phone_word_initial(u.s, 1), -1);
  u.s->phones[1].word = 0;

  // The positions just before the first phone and just after the last one are valid here: they
  // give the contexts of the outer pauses. One step further gives null.
  EXPECT_EQ(KLMR_spurt_phone_htsc(u.s, -1), u.s->pre_htsc);
  EXPECT_EQ(KLMR_spurt_phone_htsc(u.s, n), u.s->pst_htsc);
  EXPECT_EQ(KLMR_spurt_phone_htsc(u.s, 1), u.s->phones[1].htsc);
  EXPECT_EQ(KLMR_spurt_phone_htsc(u.s, n + 1), nullptr);
  EXPECT_EQ(KLMR_spurt_phone_htsc(u.s, -2), nullptr);
}

TEST(SpurtAccess, SyllablesOfWords) {
  Utt u;
  spurt_test_add_word(u.s, "abc", {1, 2, 3});
  /* two syllables: a | b c, nucleus b in the second */
  u.s->syls[0] = {0, 0, 0, 1, 1};
  // The last three values are the first phone, the number of phones and the stress: phones 1 and
  // 2, unstressed.
  u.s->syls[1] = {0, 0, 1, 2, 0};
  u.s->no_syls = 2;
  u.s->words[0].syl_first = 0;
  u.s->words[0].syl_no = 2;
  u.s->phones[0].sylpos = 1;
  u.s->phones[1].sylpos = 2;
  u.s->phones[2].sylpos = 1;
  EXPECT_EQ(KLMR_spurt_words_no_syl(u.s, 0), 2);
  EXPECT_EQ(KLMR_spurt_words_syl_stress(u.s, 0, 0), 1);
  EXPECT_EQ(KLMR_spurt_words_syl_no_phones(u.s, 0, 1), 2);
  EXPECT_STREQ(KLMR_spurt_words_syl_phone(u.s, 0, 1, 1), "c");
  EXPECT_EQ(KLMR_spurt_syl_nuc(u.s, 0), 0);
  // The phone with sylpos 1 is the answer, counted from the start of the utterance: phone 2 ("c")
  // and not its position 1 within the syllable.
  EXPECT_EQ(KLMR_spurt_syl_nuc(u.s, 1), 2);
  for (auto jk : std::vector<std::pair<int, int>>{{-1, 0}, {2, 0}, {1, 2}, {1, -1}, {0, 1}}) {
    EXPECT_STREQ(KLMR_spurt_words_syl_phone(u.s, 0, jk.first, jk.second), "");
  }
  EXPECT_EQ(KLMR_spurt_words_syl_stress(u.s, 0, 2), 0);
  EXPECT_EQ(KLMR_spurt_words_syl_no_phones(u.s, 1, 0), 0);
  /* a syllable reaching past the phones stops at the last phone */
  u.s->syls[1].phone_no = 50;
  // With the first phone at 1, the phone asked for would be 11 while the utterance has 3, so the
  // bound on the utterance's phones has to apply as well as the syllable's own count.
  EXPECT_STREQ(KLMR_spurt_words_syl_phone(u.s, 0, 1, 10), "");
  u.s->phones[1].sylpos = 2;
  u.s->phones[2].sylpos = 3;
  // No phone from 1 onward has sylpos 1 now, and phone 0, which does, lies before the syllable.
  // The search also has to end at the last phone despite the count of 50.
  EXPECT_EQ(KLMR_spurt_syl_nuc(u.s, 1), -1);
}

TEST(SpurtAccess, WordFrequencyNeedsStatusAndRange) {
  Utt u;
  std::string xml = "<spurt a=\"1\">one two</spurt>";
  // A new utterance is still empty, so the call is refused for its status before the word index
  // could matter.
  EXPECT_EQ(KLMR_spurt_words_set_freq(u.s, 0, 3), 0);
  EXPECT_STREQ(KLMR_buf_get(KLMR_spurt_error(u.s)),
               "PROSODY: word freq, spurt status error, expects KLMR_SPURT_XML_END\n");
  KLMR_spurt_clear(u.s);
  KLMR_spurt_parse(u.s, xml.c_str(), (int)xml.size());
  EXPECT_EQ(KLMR_spurt_words_set_freq(u.s, 1, 3), 1);
  EXPECT_EQ(u.s->words[1].freq, 3);
  // The status is forced so that the limits can be tested without running the later stages:
  // setting a frequency still works at PRON_START and is refused again at PRON_END.
  KLMR_spurt_overide_status(u.s, KLMR_SPURT_PRON_START);
  EXPECT_EQ(KLMR_spurt_words_set_freq(u.s, 0, 2), 1);
  EXPECT_EQ(KLMR_spurt_words_set_freq(u.s, 2, 2), 0);
  std::string e = KLMR_buf_get(KLMR_spurt_error(u.s));
  // 39 is the length of the expected message with its newline. Comparing just the end of the log
  // leaves earlier messages out of it.
  EXPECT_EQ(e.substr(e.size() - 39), "PROSODY: word freq, Word out of bounds\n");
  KLMR_spurt_overide_status(u.s, KLMR_SPURT_PRON_END);
  EXPECT_EQ(KLMR_spurt_status(u.s), KLMR_SPURT_PRON_END);
  EXPECT_EQ(KLMR_spurt_words_set_freq(u.s, 0, 2), 0);
}

TEST(SpurtAccess, BulkSetters) {
  Utt u;
  spurt_test_add_word(u.s, "ab", {1, 2});
  // The setters take arrays that start at index 1: element i + 1 belongs to phone i and element 0
  // is skipped, so two phones need three entries. The 9s would show up in phone 0 if this offset
  // were lost.
  float dur[] = {9, 0.1f, 0.2f}, fa[] = {9, 100, 110}, fb[] = {9, 120, 130};
  KLMR_spurt_set_spurttgt(u.s, dur, fa, fb);
  // The arrays are passed in another order than above, so each usel field must differ from the
  // target field of the same kind, and a setter writing into the wrong group is noticed.
  KLMR_spurt_set_spurtusel(u.s, fb, dur, fa);
  EXPECT_EQ(u.s->phones[0].dur, 0.1f);
  EXPECT_EQ(u.s->phones[1].f0h1, 110.0f);
  EXPECT_EQ(u.s->phones[1].f0h2, 130.0f);
  EXPECT_EQ(u.s->phones[0].usel_dur, 120.0f);
  EXPECT_EQ(u.s->phones[1].usel_f0a, 0.2f);
  EXPECT_EQ(u.s->phones[1].usel_f0b, 110.0f);
}

TEST(SpurtAccess, TranscriptionOfWordsAndPhones) {
  Utt u;
  spurt_test_add_word(u.s, "one", {1});
  spurt_test_add_word(u.s, "two", {2});
  u.s->phones[0].usel_dur = 0.1f;
  u.s->phones[1].usel_dur = 0.2f;
  // Times run from the leading pause and add up the usel durations: phone a covers 0.3 to 0.4 and
  // phone b 0.4 to 0.6, with midpoints 0.35 and 0.5. The dur fields are left unset to show that
  // they are not used.
  u.s->pre_pau = 0.3f;
  KLMR_abuf *ab = KLMR_abuf_new(16000);
  KLMR_spurt_set_abuf_trans(u.s, ab);
  struct Want {
    const char *name;
    int type;
    float start, end;
  } want[] = {{"one", 1, 0.3f, 0}, {"a", 0, 0.3f, 0.4f}, {"two", 1, 0.4f, 0}, {"b", 0, 0.4f, 0.6f}};
  /* marks and silences are the transcription-mark module's; here the word
   * and phone entries in order */
  int k = 0;
  for (int i = 0; i < KLMR_abuf_trans_sz(ab); i++) {
    KLMR_abuf_trans *e = KLMR_abuf_get_trans(ab, i);
    if (e->type == 2 || !strcmp(e->name, "sil")) continue;
    ASSERT_LT(k, 4);
    EXPECT_STREQ(e->name, want[k].name);
    EXPECT_EQ(e->type, want[k].type);
    EXPECT_NEAR(e->start, want[k].start, 1e-6);
    if (want[k].type == 0) {
      EXPECT_NEAR(e->end, want[k].end, 1e-6);
      ASSERT_NE(e->dspreq, nullptr);
      EXPECT_NEAR(e->dspreq->mid, (want[k].start + want[k].end) * 0.5f, 1e-6);
    } else {
      EXPECT_EQ(e->dspreq, nullptr);
    }
    k++;
  }
  EXPECT_EQ(k, 4);
  KLMR_abuf_delete(ab);
  KLMR_spurt_set_abuf_trans(u.s, NULL);
}

/* ------------------------------------------------------------ phone editing */

struct ModelPhone {
  // One phone of the reference list. A sylpos of -1 marks the last phone of a word, and the word
  // numbers rise without gaps, which the checks depend on.
  int id, word, sylpos;
};

void check_against_model(const KLMR_spurt *s, const std::vector<ModelPhone> &m, int k) {
  ASSERT_EQ(s->no_phones, (int)m.size());
  ASSERT_EQ(s->no_units, k ? k * (int)m.size() + 2 : (int)m.size() + 1);
  // Words without phones do not exist in the model, so the last phone's word number gives the word
  // count. An emptied utterance has no words but keeps its pause units.
  int words = m.empty() ? 0 : m.back().word + 1;
  ASSERT_EQ(s->no_words, words);
  int expect_first = 0;
  for (int w = 0; w < words; w++) {
    ASSERT_EQ(s->words[w].phone_first, expect_first) << "word " << w;
    int cnt = 0;
    for (auto &p : m) cnt += p.word == w;
    ASSERT_EQ(s->words[w].phone_no, cnt) << "word " << w;
    expect_first += cnt;
  }
  for (size_t i = 0; i < m.size(); i++) {
    ASSERT_EQ(s->phones[i].pidx, m[i].id) << i;
    ASSERT_EQ(s->phones[i].word, m[i].word) << i;
    ASSERT_EQ(s->phones[i].sylpos, m[i].sylpos) << i;
  }
}

// Applies the same random edits to the utterance and to a plain vector and compares them
// completely after each step. This catches stale word borders that would show up only after
// several edits.
TEST(SpurtPhones, RandomInsertsAndDeletesMatchAModel) {
  std::mt19937 rng(2024);
  for (int k : {0, 2}) {
    for (int round = 0; round < 20; round++) {
      Utt u(k);
      std::vector<ModelPhone> m;
      int nw = 1 + (int)(rng() % 6);
      for (int w = 0; w < nw; w++) {
        int np = 1 + (int)(rng() % 3);
        std::vector<int> ids;
        for (int i = 0; i < np; i++) {
          ids.push_back(1 + (int)(rng() % 8));
          m.push_back({ids.back(), w, i == np - 1 ? -1 : 0});
        }
        spurt_test_add_word(u.s, "w", ids);
        u.s->phones[u.s->no_phones - 1].sylpos = -1;
      }
      for (int step = 0; step < 200 && !m.empty(); step++) {
        int n = (int)m.size();
        // The range is -1 to n, so both positions just outside the phones are tried too and must
        // be refused without changing anything.
        int a = (int)(rng() % (n + 2)) - 1; /* also -1 and n */
        if (rng() % 2) {
          int id = 1 + (int)(rng() % 8), after = (int)(rng() % 2);
          int r = KLMR_spurt_insert_phone(u.s, a, id, 5, after);
          ASSERT_EQ(r, a >= 0 && a < n ? 1 : 0);
          if (r) {
            int p = after ? a + 1 : a;
            ModelPhone np{id, m[a].word, 0};
            // A phone added after the last one of a word takes over the end mark, and the old last
            // phone loses it. Inserting before a marked phone leaves the mark where it is.
            if (after && m[a].sylpos == -1) {
              m[a].sylpos = 0;
              np.sylpos = -1;
            }
            m.insert(m.begin() + p, np);
            ASSERT_EQ(u.s->phones[p].stress, 5);
          }
        } else {
          int r = KLMR_spurt_delete_phone(u.s, a);
          ASSERT_EQ(r, a >= 0 && a < n ? 1 : 0);
          if (r) {
            int w = m[a].word;
            // Deletion does not hand the end mark to the phone before: if the marked phone goes,
            // the rest of the word has no mark, and the utterance is expected to agree.
            m.erase(m.begin() + a);
            // When no phone of word w is left, the word itself disappears and the later ones move
            // down by one, which keeps the numbering free of gaps.
            bool gone = true;
            for (auto &p : m) gone &= p.word != w;
            if (gone)
              for (auto &p : m)
                if (p.word > w) p.word--;
          }
        }
        check_against_model(u.s, m, k);
        // A fatal assertion inside the helper returns from the helper alone, so the test has to
        // stop here itself; otherwise it would go on with diverged states.
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

TEST(SpurtPhones, SpecExamples) {
  Utt u;
  spurt_test_add_word(u.s, "one", {1, 2});
  spurt_test_add_word(u.s, "two", {3});
  spurt_test_add_word(u.s, "three", {4, 5});
  /* after the last phone of a word: it becomes that word's last phone */
  ASSERT_EQ(KLMR_spurt_insert_phone(u.s, 1, 6, 0, 1), 1);
  EXPECT_EQ(u.s->words[0].phone_no, 3);
  EXPECT_EQ(u.s->words[1].phone_first, 3);
  EXPECT_EQ(u.s->phones[2].word, 0);
  /* the only phone of the middle word goes with its word */
  ASSERT_EQ(KLMR_spurt_delete_phone(u.s, 3), 1);
  EXPECT_EQ(KLMR_spurt_no_words(u.s), 2);
  EXPECT_EQ(u.s->words[1].phone_first, 3);
  EXPECT_EQ(u.s->phones[3].word, 1);
  EXPECT_EQ(u.s->phones[4].word, 1);
  EXPECT_STREQ(KLMR_spurt_word(u.s, 1), "three");
  /* refused once syllables exist */
  u.s->no_syls = 1;
  EXPECT_EQ(KLMR_spurt_insert_phone(u.s, 0, 1, 0, 0), 0);
  EXPECT_EQ(KLMR_spurt_delete_phone(u.s, 0), 0);
}

// 80 phones fill the first allocation exactly, so the insertion at the end must grow the array
// before it writes index 80. The unit capacity follows: 160 + 1 = 161, or 2 * 160 + 2 = 322.
TEST(SpurtPhones, InsertIntoAFullArrayGrowsIt) {
  for (int k : {0, 2}) {
    Utt u(k);
    for (int i = 0; i < 80; i++) spurt_test_add_word(u.s, "w", {1 + i % 8});
    ASSERT_EQ(u.s->phone_cap, 80);
    ASSERT_EQ(KLMR_spurt_insert_phone(u.s, 79, 2, 0, 1), 1);
    EXPECT_EQ(u.s->phone_cap, 160);
    EXPECT_EQ(u.s->unit_cap, k ? 322 : 161);
    EXPECT_EQ(KLMR_spurt_no_phones(u.s), 81);
    EXPECT_EQ(KLMR_spurt_pidx(u.s, 80), 2);
    // Phone 3 was added as 1 + 3 % 8 = 4; finding it again shows that growing keeps the old
    // contents.
    EXPECT_EQ(KLMR_spurt_pidx(u.s, 3), 4);
    EXPECT_EQ(u.s->phones[159].pidx, 0); /* the new part is zeroed */
  }
}

}  // namespace

/* ------------------------------------------------------------ feature matrix */

namespace fxm {

/* A voice with a finalised feature model of the given run and total
 * widths; build flag 1 while building is set. */
KLMR_voice *feature_voice(int unittype, int runwidth, int width, bool building) {
  // The widths are set by hand before the model is finalised, so the tests can choose them without
  // adding features. The run width applies to a finished voice and the total width while the build
  // flag is set.
  KLMR_voice *v = spurt_test_voice(unittype, "eng", true);
  KLMR_featmgr *fm = KLMR_featmgr_add_featmgr(v, 4);
  fm->runwidth = runwidth;
  fm->width = width;
  KLMR_voice_finalise_features(v);
  if (!building) KLMR_voice_buildfinished(v);
  return v;
}

/* Writes every int32 of the matrix, so that the sanitizer catches a
 * matrix smaller than unit capacity x width, and checks it was zero. */
void expect_zeroed_matrix(KLMR_spurt *s, int width) {
  ASSERT_NE(s->fx, nullptr);
  size_t n = (size_t)s->unit_cap * (size_t)width;
  size_t nonzero = 0;
  for (size_t i = 0; i < n; i++) {
    nonzero += s->fx[i] != 0;
    // The 7s make a second call fail unless the matrix was wiped or made anew in between, so each
    // later use of this helper also proves that this happened.
    s->fx[i] = 7;
  }
  EXPECT_EQ(nonzero, 0u);
}

}  // namespace fxm

// Takes one utterance through the events that change the matrix size: build flag, phone growth and
// voice change. After each, the matrix must have unit capacity times current width entries, all
// zero.
TEST(SpurtFeatures, MatrixFollowsWidthCapacityAndVoice) {
  KLMR_voice *run = fxm::feature_voice(0, 3, 7, false);
  KLMR_voice *half = fxm::feature_voice(2, 5, 9, false);
  KLMR_voice *plain = spurt_test_voice(0);
  KLMR_spurt *s = KLMR_spurt_new(run);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KLMR_spurt_fx(s), s->fx);
  fxm::expect_zeroed_matrix(s, 3);

  /* rows of the run width; none past the unit count */
  for (int i = 0; i < 3; i++) spurt_test_add_word(s, "w", {1 + i});
  ASSERT_EQ(KLMR_spurt_no_units(s), 4);
  for (int u = 0; u < 4; u++) EXPECT_EQ(KLMR_spurt_tgt(s, u), s->fx + 3 * u) << u;
  EXPECT_EQ(KLMR_spurt_tgt(s, 4), nullptr);

  /* clear zeroes the matrix; a changed build flag re-makes it at the total width */
  KLMR_spurt_clear(s);
  fxm::expect_zeroed_matrix(s, 3);
  // Changing the flag on the voice has no effect on the utterance until the next clear, which
  // compares it with the utterance's own copy and picks the other width.
  run->build = 1;
  KLMR_spurt_clear(s);
  EXPECT_EQ(s->build, 1);
  fxm::expect_zeroed_matrix(s, 7);
  spurt_test_add_word(s, "w", {1});
  EXPECT_EQ(KLMR_spurt_tgt(s, 1), s->fx + 7);
  run->build = 0;
  KLMR_spurt_clear(s);
  EXPECT_EQ(s->build, 0);
  fxm::expect_zeroed_matrix(s, 3);

  /* the 81st phone grows the unit capacity and makes a new zeroed matrix */
  KLMR_spurt_clear(s);
  for (int i = 0; i < 80; i++) spurt_test_add_word(s, "w", {1 + i % 8});
  fxm::expect_zeroed_matrix(s, 3); /* leaves 7s behind */
  ASSERT_EQ(KLMR_spurt_insert_phone(s, 0, 2, 0, 0), 1);
  EXPECT_EQ(s->unit_cap, 161);
  fxm::expect_zeroed_matrix(s, 3);

  /* another voice: its unit type and widths; the old phones are gone */
  ASSERT_EQ(KLMR_spurt_reset_voice(s, half), 1);
  EXPECT_EQ(s->unit_cap, 2 * s->phone_cap + 2);
  fxm::expect_zeroed_matrix(s, 5);
  spurt_test_add_word(s, "w", {1, 2});
  // Two phones with two halves give 2 * 2 + 2 = 6 units, so unit 5 is the last row and starts at 5
  // * 5 = 25.
  EXPECT_EQ(KLMR_spurt_tgt(s, 5), s->fx + 5 * 5);
  /* a voice without a feature model has no matrix */
  ASSERT_EQ(KLMR_spurt_reset_voice(s, plain), 1);
  EXPECT_EQ(KLMR_spurt_fx(s), nullptr);
  EXPECT_EQ(KLMR_spurt_tgt(s, 0), nullptr);
  ASSERT_EQ(KLMR_spurt_reset_voice(s, run), 1);
  fxm::expect_zeroed_matrix(s, 3);

  KLMR_spurt_delete(s);
  KLMR_voice_delete(run);
  KLMR_voice_delete(half);
  KLMR_voice_delete(plain);
}

namespace fxm {

/* Checks that every record of the diagnostic array is clear, then marks
 * every record as a stale one, so that the sanitizer catches an array
 * smaller than unit capacity x width and a later check sees records a
 * clear failed to wipe. */
void expect_cleared_diag(KLMR_spurt *s, int width) {
  KLMR_diag *d = KLMR_spurt_diag(s);
  ASSERT_NE(d, nullptr);
  size_t n = (size_t)s->unit_cap * (size_t)width;
  size_t dirty = 0;
  for (size_t i = 0; i < n; i++) {
    dirty += d[i].ival != 0 || d[i].fval != 0.0f || d[i].text || d[i].label || d[i].type != 0;
    // The text and label pointers are set to string literals, so a clear has to reset them without
    // freeing what they point to.
    d[i] = KLMR_diag{7, 7.0f, "stale", "stale", 7};
  }
  EXPECT_EQ(dirty, 0u);
}

}  // namespace fxm

// The diagnostic level belongs to the voice, while the array belongs to the utterance and is
// brought into line when it is made, cleared or given a voice. Changing the level alone does
// nothing to an existing utterance.
TEST(SpurtFeatures, DiagnosticArrayFollowsTheDiagnosticLevel) {
  KLMR_voice *v = fxm::feature_voice(0, 3, 7, false);
  KLMR_voice *half = fxm::feature_voice(2, 5, 9, false);
  KLMR_voice *plain = spurt_test_voice(0);
  KLMR_spurt *s = KLMR_spurt_new(v);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KLMR_spurt_diag(s), nullptr); /* level 0: no records */

  /* switched on: the next clear makes the array; every later clear wipes
   * the records of the sentence before and keeps the array */
  KLMR_featmgr_set_diag_lvl(v, 1);
  KLMR_spurt_clear(s);
  fxm::expect_cleared_diag(s, 3);
  KLMR_diag *kept = KLMR_spurt_diag(s);
  KLMR_spurt_clear(s);
  EXPECT_EQ(KLMR_spurt_diag(s), kept);
  fxm::expect_cleared_diag(s, 3);

  /* the build flag changes the width: a cleared array of the other width */
  v->build = 1;
  KLMR_spurt_clear(s);
  fxm::expect_cleared_diag(s, 7);
  v->build = 0;
  KLMR_spurt_clear(s);
  fxm::expect_cleared_diag(s, 3);

  /* the 81st phone grows the unit capacity: a cleared array for it */
  KLMR_spurt_clear(s);
  for (int i = 0; i < 80; i++) spurt_test_add_word(s, "w", {1 + i % 8});
  fxm::expect_cleared_diag(s, 3);
  ASSERT_EQ(KLMR_spurt_insert_phone(s, 0, 2, 0, 0), 1);
  ASSERT_EQ(s->unit_cap, 161);
  fxm::expect_cleared_diag(s, 3);

  /* switched off: the next clear deletes it, and growth makes none */
  KLMR_featmgr_set_diag_lvl(v, 0);
  KLMR_spurt_clear(s);
  EXPECT_EQ(KLMR_spurt_diag(s), nullptr);
  ASSERT_EQ(s->phone_cap, 160);
  // The earlier growth left room for 160 phones, which a clear keeps, so all 160 must be filled
  // before one more forces growth to 240 phones and 241 units. The feature matrix is made anew
  // while the diagnostic array stays absent.
  for (int i = 0; i < 160; i++) spurt_test_add_word(s, "w", {1 + i % 8});
  ASSERT_EQ(KLMR_spurt_insert_phone(s, 0, 2, 0, 0), 1);
  ASSERT_EQ(s->unit_cap, 241);
  fxm::expect_zeroed_matrix(s, 3);
  EXPECT_EQ(KLMR_spurt_diag(s), nullptr);
  KLMR_spurt_clear(s);

  /* a new utterance of a voice with a level has the array at once */
  KLMR_featmgr_set_diag_lvl(v, 2);
  KLMR_spurt *t = KLMR_spurt_new(v);
  ASSERT_NE(t, nullptr);
  fxm::expect_cleared_diag(t, 3);
  KLMR_spurt_delete(t); /* frees the array (LeakSanitizer) */

  /* a voice change follows the new voice's level and widths */
  ASSERT_EQ(KLMR_spurt_reset_voice(s, half), 1);
  EXPECT_EQ(KLMR_spurt_diag(s), nullptr);
  KLMR_featmgr_set_diag_lvl(half, 1);
  // Setting the voice it already has is a full change as well: it reads the level again and makes
  // the array that the first change left out.
  ASSERT_EQ(KLMR_spurt_reset_voice(s, half), 1);
  fxm::expect_cleared_diag(s, 5);
  ASSERT_EQ(KLMR_spurt_reset_voice(s, plain), 1);
  EXPECT_EQ(KLMR_spurt_diag(s), nullptr);
  ASSERT_EQ(KLMR_spurt_reset_voice(s, v), 1);
  fxm::expect_cleared_diag(s, 3);

  KLMR_spurt_delete(s);
  KLMR_voice_delete(v);
  KLMR_voice_delete(half);
  KLMR_voice_delete(plain);
}

// Fills in by hand what parsing alone does not provide, then compares the whole listing with the
// expected text, so any change to the print format shows up here.
TEST(SpurtLifecycle, DebugListing) {
  Utt u;
  std::string xml = "<spurt a=\"1\"><mark name=\"m0\"/><lex phonemes=\"a b\">ab</lex> cd<usel pitch=\"2\"></spurt>";
  KLMR_spurt_parse(u.s, xml.c_str(), (int)xml.size());
  /* pronunciation and syllables as the later stages would leave them */
  u.s->words[0].phone_first = 0;
  u.s->words[0].phone_no = 2;
  u.s->words[0].freq = 3;
  u.s->words[0].syl_first = 0;
  u.s->words[0].syl_no = 1;
  u.s->words[1].freq = -1;
  u.s->phones[0] = KLMR_spurt_phone{};
  u.s->phones[0].pidx = 1;
  u.s->phones[0].stress = 1;
  u.s->phones[0].sylpos = 2;
  u.s->phones[0].dur = 0.125f;
  u.s->phones[0].f0h1 = 100;
  u.s->phones[0].f0h2 = 110;
  u.s->phones[0].lognrg = 2.5f;
  u.s->phones[1] = KLMR_spurt_phone{};
  u.s->phones[1].pidx = 2;
  u.s->phones[1].sylpos = 1;
  u.s->no_phones = 2;
  int sid = KLUX_dict_add_entry(u.s->sdict, "ab", 2);
  u.s->syls[0] = {0, sid, 0, 2, 1};
  u.s->no_syls = 1;
  testing::internal::CaptureStdout();
  TEMP_print_spurt(u.s);
  std::string out = testing::internal::GetCapturedStdout();
  // In "a12/b01/" each phone name is followed by its stress and its sylpos: a has 1 and 2, b has 0
  // and 1. The rows below hold duration, the two f0 values and log energy per phone, then the
  // syllable with its stress. Word "cd" has no phones, so its rows are blank.
  EXPECT_EQ(out,
            "Pause 1 Tags\n"
            "\t\tmark\n"
            "\t\t\tname=m0\n"
            "\t\t\toffset=0.000\n"
            "Words:\n"
            "\tab 3\n"
            "\t\ta12/b01/\n"
            "\t\t0.125/0.000/\n"
            "\t\t100.000000:110.000000/0.000000:0.000000/\n"
            "\t\t2.500/0.000/\n"
            "\t\t\tab1\n"
            "\t\tlex 3\n"
            "\t\t\tphonemes=a b\n"
            "\tcd -1\n"
            "\t\t\n"
            "\t\t\n"
            "\t\t\n"
            "\t\t\n"
            "\t\t\n"
            "Pause 2 Tags\n"
            "\t\tusel\n"
            "\t\t\tpitch=2\n");
}

TEST(SpurtLifecycle, ClearKeepsAudioStateAndVoiceChangeDropsIt) {
  Utt u;
  KLMR_voice *other = spurt_test_voice(2, "fra");
  KLMR_abuf *dec = KLMR_abuf_new(16000);
  // The utterance takes over the buffer: the test does not delete it, and the voice change below
  // is expected to drop it.
  u.s->decbuf = dec;
  u.s->dec_offset = 5;
  u.s->pre_htsc[0] = 3;
  KLMR_spurt_clear(u.s);
  EXPECT_EQ(u.s->decbuf, dec);
  EXPECT_EQ(u.s->dec_offset, 5);
  EXPECT_EQ(u.s->pre_htsc[0], 3);
  EXPECT_EQ(memcmp(u.s->lang, "eng", 3), 0);
  /* the decoders, decode buffer and tracks belong to the old voice's audio */
  ASSERT_EQ(KLMR_spurt_reset_voice(u.s, other), 1);
  EXPECT_EQ(u.s->decbuf, nullptr);
  EXPECT_EQ(u.s->dec_offset, 0);
  EXPECT_EQ(memcmp(u.s->lang, "fra", 3), 0);
  // The utterance goes back to its own voice before the other is deleted, so it does not point at
  // a deleted voice when the fixture is torn down.
  ASSERT_EQ(KLMR_spurt_reset_voice(u.s, u.v), 1);
  KLMR_voice_delete(other);
}
