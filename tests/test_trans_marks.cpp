// Transcription marks, pauses and phone entries written into an audio
// buffer, the silent utterance, and the dump's file names and marks text.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "src/audio/abuf.h"
#include "src/audio/audmgr.h"
#include "src/audio/trans_marks.h"
#include "src/utt/spurt.h"
#include "src/voice/voice.h"
#include "support/spurt_fixture.h"

namespace {

// Checks the timed phones, words and marks that the engine writes into an audio buffer beside its
// samples. A typical test reads an utterance from XML, adds silence where unit audio would come,
// calls a writer, and copies the entries out to compare them with a table or to look for gaps.
// Times are seconds from the buffer's start. The expected tables use type 0 for phones and pauses,
// 1 for words and 2 for marks. The dump tests at the end look at text and file names instead.
struct Entry {
  std::string name;
  int type;
  float start, end;
};

// A phone's stress and syllable suffix is in fullname, so that is preferred; name serves where
// fullname is null.
std::vector<Entry> entries(const KLMR_abuf *ab) {
  std::vector<Entry> out;
  for (int i = 0; i < KLMR_abuf_trans_sz(ab); i++) {
    KLMR_abuf_trans *e = KLMR_abuf_get_trans(ab, i);
    out.push_back({e->fullname ? e->fullname : e->name, e->type, e->start, e->end});
  }
  return out;
}

std::string show(const std::vector<Entry> &es) {
  std::string s;
  char buf[128];
  for (const Entry &e : es) {
    snprintf(buf, sizeof buf, "[%s %d %.4f %.4f]", e.name.c_str(), e.type, e.start, e.end);
    s += buf;
  }
  return s;
}

// An utterance read from XML on a voice with the engine's element and
// attribute names and a raw audio store at 16000 Hz.
struct Utt {
  KLMR_voice *v = nullptr;
  KLMR_spurt *s = nullptr;
  KLMR_abuf *ab = nullptr;
  // The store joins the voice before the build is closed, and the utterance is made after that.
  // Store and buffer share one rate unless a test replaces ab.
  explicit Utt(const char *xml, int rate = 16000) {
    v = spurt_test_voice(0, "eng", true);
    KLMR_audmgr_add_audmgr(v, 0, 2, 64, rate);
    KLMR_voice_buildfinished(v);
    s = KLMR_spurt_new(v);
    KLMR_spurt_parse(s, xml, -1);
    ab = KLMR_abuf_new(rate);
  }
  // The utterance was made from the voice, so the voice goes last. An Utt owns all three objects;
  // a copy would delete them twice.
  ~Utt() {
    KLMR_abuf_delete(ab);
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);
  }
  // Appends n samples of silence (the audio a unit would bring).
  void add_audio(int n) {
    // Extending makes room but leaves wav_sz as it was, so the size is raised by hand.
    KLMR_abuf_wav_extend(ab, n);
    ab->wav_sz += n;
  }
};

// The size check is fatal because the loop indexes both lists by one i; it ends this helper, not
// the calling test. The tolerance of 1e-5 s is below one sample at 16000 Hz, 6.25e-5 s.
void expect_entries(const KLMR_abuf *ab, const std::vector<Entry> &want) {
  std::vector<Entry> got = entries(ab);
  ASSERT_EQ(got.size(), want.size()) << show(got);
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(got[i].name, want[i].name) << i << " " << show(got);
    EXPECT_EQ(got[i].type, want[i].type) << i << " " << show(got);
    EXPECT_NEAR(got[i].start, want[i].start, 1e-5) << i << " " << show(got);
    EXPECT_NEAR(got[i].end, want[i].end, 1e-5) << i << " " << show(got);
  }
}

// Phone entries must cover [from, to] without gap or overlap, in order;
// marks lie inside.
void expect_tiled(const KLMR_abuf *ab, float from, float to) {
  std::vector<Entry> es = entries(ab);
  // The end of the last phone entry seen. Other entries do not move it, so 0 to 0.1, a mark at
  // 0.1, and 0.1 to 0.3 tile [0, 0.3].
  float at = from;
  for (const Entry &e : es) {
    if (e.type == KLMR_ABUF_PHONE) {
      ASSERT_NEAR(e.start, at, 1e-5) << show(es);
      ASSERT_GE(e.end, e.start) << show(es);
      at = e.end;
    } else {
      ASSERT_GE(e.start, from - 1e-5) << show(es);
      ASSERT_LE(e.start, to + 1e-5) << show(es);
    }
  }
  EXPECT_NEAR(at, to, 1e-5) << show(es);
}

// Word index -1 means the place before the first word, where m0 stands. m1 follows word 0; m2 and
// qvaudio follow word 1, the last.
const char *kMarks =
    "<spurt a=\"1\"><break time=\"0.3\"/><mark name=\"m0\" offset=\"0.1\"/>one "
    "<mark name=\"m1\" offset=\"0.5\"/>two<mark name=\"m2\" offset=\"0.05\"/>"
    "<qvaudio src=\"a.wav\" vol=\"2\"/></spurt>";

TEST(TransMarks, LeadingMarkWithOffsetSplitsThePause) {
  Utt u(kMarks);
  ASSERT_NEAR(u.s->pre_pau, 0.3f, 1e-6);
  KLMR_add_trans_mark_sil(u.s, u.ab, 0, -1, 0.0f);
  expect_entries(u.ab, {{"sil", 0, 0.0f, 0.1f}, {"m0", 2, 0.1f, 0.1f}, {"sil", 0, 0.1f, 0.3f}});
}

// The offset of 1.0 s is limited to the pause of 0.3 s, and no second pause entry of zero length
// follows the mark.
TEST(TransMarks, OffsetBeyondThePauseStopsAtItsEnd) {
  Utt u("<spurt a=\"1\"><break time=\"0.3\"/><mark name=\"m0\" offset=\"1.0\"/>one</spurt>");
  KLMR_add_trans_mark_sil(u.s, u.ab, 0, -1, 0.0f);
  expect_entries(u.ab, {{"sil", 0, 0.0f, 0.3f}, {"m0", 2, 0.3f, 0.3f}});
}

// The offset of m1 is not applied after an inner word: it would put the mark at 0.5 + 0.5 = 1.0 s,
// for which the 1 s of audio has room.
TEST(TransMarks, MarkAfterAnInnerWordStandsAtItsEnd) {
  Utt u(kMarks);
  u.add_audio(16000);
  KLMR_add_trans_mark_sil(u.s, u.ab, 2, 0, 0.5f);
  expect_entries(u.ab, {{"m1", 2, 0.5f, 0.5f}});
}

// The audio ends at 1.0 s. m2 stands at 0.6 + 0.05 = 0.65, qvaudio without an offset shares that
// time, and the rest becomes a pause. A qvaudio entry is named from its attributes, each written
// as name:value and an underscore.
TEST(TransMarks, LastWordMarksFillTheAudioAfterIt) {
  Utt u(kMarks);
  u.add_audio(16000);
  KLMR_add_trans_mark_sil(u.s, u.ab, 2, 1, 0.6f);
  expect_entries(u.ab, {{"sil", 0, 0.6f, 0.65f},
                        {"m2", 2, 0.65f, 0.65f},
                        {"qvaudio_src:a.wav_vol:2_", 2, 0.65f, 0.65f},
                        {"sil", 0, 0.65f, 1.0f}});
  // Without audio after t the marks stand at t (never before it).
  Utt e(kMarks);
  KLMR_add_trans_mark_sil(e.s, e.ab, 2, 1, 0.6f);
  expect_entries(e.ab, {{"m2", 2, 0.6f, 0.6f}, {"qvaudio_src:a.wav_vol:2_", 2, 0.6f, 0.6f}});
}

TEST(TransMarks, WordEndClosesTheLastWord) {
  Utt u(kMarks);
  KLMR_add_word_end(u.ab, 1.0f);  // no word entry: nothing
  EXPECT_EQ(KLMR_abuf_trans_sz(u.ab), 0);
  KLMR_abuf_trans_append(u.ab, "one", 3, KLMR_ABUF_WORD, 0.0f, -1.0f, 0.0f);
  KLMR_abuf_trans_append(u.ab, "a 2", 3, KLMR_ABUF_PHONE, 0.0f, 0.2f, 0.1f);
  // The word still has the end -1 and is found although a phone entry follows it.
  KLMR_add_word_end(u.ab, 0.2f);
  EXPECT_NEAR(KLMR_abuf_get_trans(u.ab, 0)->end, 0.2f, 1e-6);
  EXPECT_NEAR(_pre_phone_end(u.ab), 0.2f, 1e-6);
}

// Diphone columns of 1600 samples (halves of 0.05 s at 16000 Hz): phone
// p is written by column p + 1, from its unit's middle minus the previous
// unit's second half to plus the current unit's first half.
TEST(TransMarks, DiphoneColumnsTileThePhones) {
  // Three phones need four columns. Column 1 covers 0.1 to 0.2 s, so phone 0 runs from 0.1 - 0.05
  // = 0.05 to 0.1 + 0.05 = 0.15.
  Utt u("<spurt a=\"1\">one two</spurt>");
  ASSERT_EQ(u.s->no_words, 2);
  int a = KLMR_voice_phone2pidx(u.v, "a", -1), b = KLMR_voice_phone2pidx(u.v, "b", -1);
  spurt_test_add_phone(u.s, 0, a);
  // The name's suffix is the stress, blank for 0, and then sylpos + 1: stress 2 with sylpos 0
  // gives b21, stress 0 with sylpos 1 gives a blank and 2.
  spurt_test_add_phone(u.s, 1, b)->stress = 2;
  spurt_test_add_phone(u.s, 1, a)->sylpos = 1;
  u.s->words[0].phone_first = 0;
  u.s->words[0].phone_no = 1;
  u.s->words[1].phone_first = 1;
  u.s->words[1].phone_no = 2;
  spurt_test_count_units(u.s);
  int n = u.s->no_phones;
  for (int j = 0; j <= n; j++) {
    // The audio goes in first, so the buffer ends where column j ends. The position code is 0 for
    // the first column, 2 for the last and 1 between.
    u.add_audio(1600);
    _add_trans(u.s, u.ab, j, 0, j == 0 ? 0 : j == n ? 2 : 1, 1600, 0.05f, 0.05f);
  }
  expect_entries(u.ab, {{"one", 1, 0.05f, 0.15f},
                        {"a 1", 0, 0.05f, 0.15f},
                        {"two", 1, 0.15f, 0.35f},
                        {"b21", 0, 0.15f, 0.25f},
                        {"a 2", 0, 0.25f, 0.35f},
                        // the last unit's trailing half is the closing pause
                        {"sil", 0, 0.35f, 0.40f}});
}

TEST(TransMarks, PhoneNamesAreCutToEightBeforeTheSuffix) {
  KLMR_voice *v = KLMR_voice_new_empty();
  KLMR_voice_set_phone(v, "abcdefghij", -1, "", 0, "", 0, "", 0, 0, 1, 0, 0, 0, 0, 0, 0);
  KLMR_voice_finalise_model(v);
  KLMR_voice_buildfinished(v);
  KLMR_spurt *s = KLMR_spurt_new(v);
  spurt_test_add_word(s, "w", {1});
  // Stress 0 becomes a blank and sylpos 3 the digit 4. They are added to fullname after the cut,
  // while name keeps just the eight characters.
  s->phones[0].stress = 0;
  s->phones[0].sylpos = 3;
  KLMR_abuf *ab = KLMR_abuf_new(16000);
  KLMR_abuf_wav_extend(ab, 1600);
  ab->wav_sz = 1600;
  _add_trans(s, ab, 1, 0, 1, 800, 0.0f, 0.05f);
  ASSERT_EQ(KLMR_abuf_trans_sz(ab), 2);
  KLMR_abuf_trans *e = KLMR_abuf_get_trans(ab, 1);
  EXPECT_STREQ(e->fullname, "abcdefgh 4");
  EXPECT_STREQ(e->name, "abcdefgh");
  EXPECT_EQ(KLMR_abuf_trans_phone_stress(e), ' ');
  KLMR_abuf_delete(ab);
  KLMR_spurt_delete(s);
  KLMR_voice_delete(v);
}

TEST(TransMarks, HalfPhoneColumnsWriteAPhoneAtItsSecondHalf) {
  Utt u("<spurt a=\"1\">one</spurt>");
  // One phone then takes four columns of 0.05 s: one before it, its two halves and one after. Its
  // entry starts at 0, so it includes the leading column, and ends with the second half at 0.15.
  u.s->units_per_phone = 2;
  spurt_test_add_phone(u.s, 0, KLMR_voice_phone2pidx(u.v, "c", -1));
  u.s->words[0].phone_first = 0;
  u.s->words[0].phone_no = 1;
  spurt_test_count_units(u.s);
  ASSERT_EQ(u.s->no_units, 4);
  for (int j = 0; j < 4; j++) {
    u.add_audio(800);
    _add_hptrans(u.s, u.ab, j, j == 0 ? 0 : j == 3 ? 2 : 1, 800);
  }
  // Column 1 holds the first half (no entry), column 2 the second.
  expect_entries(u.ab, {{"one", 1, 0.0f, 0.15f}, {"c 1", 0, 0.0f, 0.15f}, {"sil", 0, 0.15f, 0.2f}});
}

TEST(TransMarks, SilentUtteranceTilesItsAudio) {
  Utt u("<spurt a=\"1\"></spurt>");
  // 0.5 + 0.25 = 0.75 s is 12000 samples at 16000 Hz. The two pauses stay separate entries that
  // meet at 0.5.
  u.s->pre_pau = 0.5f;
  u.s->pst_pau = 0.25f;
  ASSERT_EQ(KLMR_audmgr_silent_spurt(u.s, u.ab), 1);
  EXPECT_EQ(KLMR_abuf_wav_sz(u.ab), 12000);
  EXPECT_EQ(KLMR_abuf_wav_done(u.ab), 12000);
  for (int i = 0; i < 12000; i++)
    ASSERT_EQ(KLMR_abuf_wav(u.ab, i), 0);
  expect_entries(u.ab, {{"sil", 0, 0.0f, 0.5f}, {"sil", 0, 0.5f, 0.75f}});
  // Without a voice store: 0.
  Utt none("<spurt a=\"1\"></spurt>");
  KLMR_audmgr_delete(none.v->audmgr);
  // Cleared so that neither the call below nor the voice's deletion meets the freed store.
  none.v->audmgr = nullptr;
  EXPECT_EQ(KLMR_audmgr_silent_spurt(none.s, none.ab), 0);
}

TEST(TransMarks, SilentUtteranceTakesTheStoreRate) {
  Utt u("<spurt a=\"1\"><break time=\"0.2\"/><mark name=\"x\" offset=\"0.05\"/></spurt>");
  KLMR_abuf_delete(u.ab);
  // The destructor of u deletes this buffer in place of the first. Its rate differs from the
  // store's, so the call must switch it to 16000, and the entries start at 0 because the old
  // samples are gone.
  u.ab = KLMR_abuf_new(8000);
  u.add_audio(100);  // cleared when the rate changes
  ASSERT_EQ(KLMR_audmgr_silent_spurt(u.s, u.ab), 1);
  EXPECT_EQ(KLMR_abuf_wav_srate(u.ab), 16000);
  EXPECT_EQ(KLMR_abuf_wav_sz(u.ab), static_cast<int>(16000 * (u.s->pre_pau + u.s->pst_pau)));
  expect_tiled(u.ab, 0.0f, KLMR_abuf_wav_sz(u.ab) / 16000.0f);
}

// Random pauses, marks and offsets, on empty buffers and after earlier
// audio: the "sil" entries tile exactly the audio the utterance adds.
TEST(TransMarks, SilentUtteranceTilingProperty) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> sec(0.0f, 0.6f);
  for (int round = 0; round < 60; round++) {
    std::string xml = "<spurt a=\"1\">";
    char buf[160];
    int marks = static_cast<int>(rng() % 4);
    snprintf(buf, sizeof buf, "<break time=\"%.3f\"/>", sec(rng));
    xml += buf;
    for (int m = 0; m < marks; m++) {
      snprintf(buf, sizeof buf, "<mark name=\"m%d\" offset=\"%.3f\"/>", m, sec(rng));
      xml += buf;
      if (rng() % 2) {
        snprintf(buf, sizeof buf, "<break time=\"%.3f\"/>", sec(rng) / 2);
        xml += buf;
      }
    }
    if (rng() % 2)
      xml += "<qvaudio src=\"b.wav\"/>";
    xml += "</spurt>";
    Utt u(xml.c_str());
    // Earlier audio of 0, 1000 or 2000 samples moves the start of the entries: 1000 samples give
    // from = 0.0625 s.
    int before = static_cast<int>(rng() % 3) * 1000;
    u.add_audio(before);
    ASSERT_EQ(KLMR_audmgr_silent_spurt(u.s, u.ab), 1) << xml;
    float from = before / 16000.0f, to = KLMR_abuf_wav_sz(u.ab) / 16000.0f;
    expect_tiled(u.ab, from, to);
    // Marks are counted apart because the tiling check would pass without them; a qvaudio also
    // makes one mark entry.
    int named = 0;
    for (const Entry &e : entries(u.ab))
      named += e.type == KLMR_ABUF_MARK;
    EXPECT_EQ(named, marks + (xml.find("qvaudio") != std::string::npos)) << xml;
  }
}

TEST(TransMarks, UtteranceTranscriptionWritesMarksAndPauses) {
  Utt u(kMarks);
  int a = KLMR_voice_phone2pidx(u.v, "a", -1), b = KLMR_voice_phone2pidx(u.v, "b", -1);
  // No audio is added, so the times come from the pause and usel_dur: 0.3 + 0.1 + 0.2 = 0.6. Phone
  // names have no suffix here, and the offset of m2 is not applied.
  spurt_test_add_phone(u.s, 0, a)->usel_dur = 0.1f;
  spurt_test_add_phone(u.s, 1, b)->usel_dur = 0.2f;
  u.s->words[0].phone_first = 0;
  u.s->words[0].phone_no = 1;
  u.s->words[1].phone_first = 1;
  u.s->words[1].phone_no = 1;
  spurt_test_count_units(u.s);
  KLMR_spurt_set_abuf_trans(u.s, u.ab);
  expect_entries(u.ab, {{"sil", 0, 0.0f, 0.1f},
                        {"m0", 2, 0.1f, 0.1f},
                        {"sil", 0, 0.1f, 0.3f},
                        {"one", 1, 0.3f, 0.4f},
                        {"a", 0, 0.3f, 0.4f},
                        {"m1", 2, 0.4f, 0.4f},
                        {"two", 1, 0.4f, 0.6f},
                        {"b", 0, 0.4f, 0.6f},
                        {"m2", 2, 0.6f, 0.6f},
                        {"qvaudio_src:a.wav_vol:2_", 2, 0.6f, 0.6f}});
}

TEST(TransMarks, DumpMarksTextAndFileNames) {
  Utt u(kMarks);
  char text[64];
  EXPECT_STREQ(KLMR_dump_trans_mark(u.s, 0, -1, text, sizeof text), " m0_0.1");
  EXPECT_STREQ(KLMR_dump_trans_mark(u.s, 2, 0, text, sizeof text), " m1");  // offset only on the last word
  EXPECT_STREQ(KLMR_dump_trans_mark(u.s, 2, 1, text, sizeof text), " m2_0.05");  // qvaudio not listed
  // Small buffers: pieces that do not fit are left out; never an overrun.
  for (int size = 0; size < 12; size++) {
    char small[16];
    // The Z bytes reveal a write at or beyond size. With size 0 all 16 must remain, so not even a
    // terminator may be written.
    memset(small, 'Z', sizeof small);
    KLMR_dump_trans_mark(u.s, 2, 1, small, size);
    if (size > 0)
      EXPECT_LT(strlen(small), static_cast<size_t>(size)) << size;
    for (int i = size; i < 16; i++)
      ASSERT_EQ(small[i], 'Z') << size;
  }
  char path[128];
  // The number is padded to eight digits, and a longer one is kept whole. Slashes and backslashes
  // in the name become underscores, so the only separator left is the one after dump; dots stay.
  _dump_wav_name("utt001", 42, path, sizeof path);
  EXPECT_STREQ(path, "dump/utt001_00000042.wav");
  _dump_wav_name("../../etc/x", 7, path, sizeof path);
  EXPECT_STREQ(path, "dump/.._.._etc_x_00000007.wav");
  _dump_wav_name("a\\..\\b", 123456789, path, sizeof path);
  EXPECT_STREQ(path, "dump/a_.._b_123456789.wav");
}


TEST(TransMarks, DumpWritesOneLinePerUnitInsideTheDumpFolder) {
  Utt u(kMarks);
  int a = KLMR_voice_phone2pidx(u.v, "a", -1), b = KLMR_voice_phone2pidx(u.v, "b", -1);
  spurt_test_add_phone(u.s, 0, a);
  spurt_test_add_phone(u.s, 1, b);
  u.s->words[0].phone_first = 0;
  u.s->words[0].phone_no = 1;
  u.s->words[1].phone_first = 1;
  u.s->words[1].phone_no = 1;
  char cwd[4096];
  // The dump path is relative, so the test works in a temporary directory and keeps the old one to
  // return to.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char dir[] = "/tmp/tess_dump_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  KLMR_abuf *dec = KLMR_abuf_new(16000);
  KLMR_abuf_wav_extend(dec, 10);
  dec->wav_sz = 10;
  testing::internal::CaptureStdout();
  _dump_unit(u.s, 0, 16000, dec, "utt001", 5, 105, 150, 200, 0, 190, 3, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: no 'dump' dir to dump audio\n");
  ASSERT_EQ(mkdir("dump", 0700), 0);
  // The second last argument is 0, 1 and 2 over the three calls: 0 brings the START line and 2 the
  // END line. The last argument opens the unit's line, and the second number after the name goes
  // into the file name.
  _dump_unit(u.s, 0, 16000, dec, "utt001", 5, 105, 150, 200, 0, 190, 3, 0, 0);
  _dump_unit(u.s, 1, 16000, dec, "../escape", 0, 7, 8, 9, 1, 2, 3, 1, 4);
  _dump_unit(u.s, 2, 16000, dec, "utt001", 0, 300, 350, 400, 0, 0, 3, 2, 3);
  FILE *f = fopen("dump/data.dat", "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  char line[512];
  while (fgets(line, sizeof line, f))
    text += line;
  fclose(f);
  EXPECT_EQ(text,
            "START srate 16000 Padding 3  m0_0.1\n"
            "0 utt001 5 105 150 200 0 190 -_a one  m1\n"
            "4 ../escape 0 7 8 9 1 2 a_b two  m2_0.05\n"
            "3 utt001 0 300 350 400 0 0 b_- - \n"
            "END Padding 3 \n");
  EXPECT_EQ(access("dump/utt001_00000105.wav", R_OK), 0);
  EXPECT_EQ(access("dump/.._escape_00000007.wav", R_OK), 0);
  // With its slash kept, the name would lead out of dump to this path.
  EXPECT_NE(access("escape_00000007.wav", F_OK), 0);
  KLMR_abuf_delete(dec);
  for (const char *n : {"dump/data.dat", "dump/utt001_00000105.wav", "dump/.._escape_00000007.wav",
                        "dump/utt001_00000300.wav"})
    unlink(n);
  rmdir("dump");
  ASSERT_EQ(chdir(cwd), 0);
  rmdir(dir);
}

}  // namespace
