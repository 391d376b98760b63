// Feature manager: declarations, value conversion, image, extraction
// refusals, build-time token rows and diagnostics.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "src/utt/error.h"
#include "src/features/features.h"
#include "tests/support/feat_fixture.h"
#include "toolkit/oswrappers.h"

namespace {

// Deletes the voice at the end of the scope. The tests delete their utterances by hand before that
// point, so that an utterance does not outlive its voice.
struct VoiceGuard {
  KLMR_voice *v;
  explicit VoiceGuard(KLMR_voice *voice) : v(voice) {}
  ~VoiceGuard() { KLMR_voice_delete(v); }
};

// Returns a copy, so the text stays valid after the voice's error is cleared. Messages pile up
// until then, which is why tests that expect one message clear first.
std::string errors(KLMR_voice *v) { return KLMR_error_get(KLMR_voice_error(v)); }

// A result of 1 does not mean the feature was added: a refused name also returns 1 and leaves a
// message in the voice's error. Only a voice that cannot take declarations, or a null one, gives
// 0.
int declare(KLMR_voice *v, const char *name, const char *kind = "", int precision = 3) {
  return KLMR_featmgr_set_feat(v, name, (int)strlen(name), kind, (int)strlen(kind), precision);
}

int fidx(KLMR_voice *v, const char *name) { return KLMR_featmgr_fidx(v, name, (int)strlen(name)); }

KLMR_feat *feat(KLMR_voice *v, const char *name) { return KLMR_feat_featstr(v, name, (int)strlen(name)); }

// Three phones in two syllables. They make four units, numbered 0 to 3, because each unit is a
// pair of neighbours and the ends count as pauses.
std::vector<FeatWord> san() { return {{"san", 1, {{1, {{"s", 2}, {"a", 1}}}, {0, {{"n", 1}}}}}}; }

}  // namespace

TEST(Featmgr, PrefixDeclarationsAndOneNamePerEntry) {
  VoiceGuard g(feat_test_voice(0));
  KLMR_voice *v = g.v;
  EXPECT_EQ(declare(v, "p"), 1);
  EXPECT_EQ(declare(v, "hp_s"), 1);
  EXPECT_EQ(declare(v, "acc_s0"), 1);
  EXPECT_EQ(declare(v, "p0full"), 1);
  // The label comes from the architecture entry, not from the declaration: "p" resolved to "p0"
  // and "acc_s0" to "acc_s0p2". A full name such as "p0full" maps to itself.
  EXPECT_STREQ(KLMR_featmgr_featname(v, 0), "p0");
  EXPECT_STREQ(KLMR_featmgr_featname(v, 1), "hp_s0");
  EXPECT_STREQ(KLMR_featmgr_featname(v, 2), "acc_s0p2");
  EXPECT_STREQ(KLMR_featmgr_featname(v, 3), "p0full");
  EXPECT_STREQ(KLMR_featmgr_featname(v, 4), "");
  // Lookup goes by the name that was declared, so "p" is found although the label is "p0".
  EXPECT_EQ(fidx(v, "p"), 0);
  EXPECT_EQ(errors(v), "");

  // A second name for an entry already declared is refused.
  EXPECT_EQ(declare(v, "p0"), 1);
  EXPECT_EQ(errors(v), "Feat: Feature already declared under another name: p0");
  EXPECT_EQ(KLMR_featmgr_no_feats(v), 4);
  // The entry is held under "p" only, so the refused second name stays unknown to lookups.
  EXPECT_EQ(fidx(v, "p0"), -1);
  // Three features of one column and "p0full" with three columns make 6.
  EXPECT_EQ(KLMR_featmgr_width(v), 6);

  KLMR_error_clear(KLMR_voice_error(v));
  EXPECT_EQ(declare(v, "zzz"), 1);
  EXPECT_EQ(declare(v, ""), 1);
  EXPECT_EQ(errors(v), "Feat: Feature not in architecture: zzzFeat: Feature not in architecture: ");
  // The name is bounded by its length.
  KLMR_error_clear(KLMR_voice_error(v));
  // Only the first 3 characters count, so this declares "wp1"; "junk" is not looked at.
  EXPECT_EQ(KLMR_featmgr_set_feat(v, "wp1junk", 3, "word", 4, 0), 1);
  EXPECT_EQ(fidx(v, "wp1"), 4);
  EXPECT_EQ(KLMR_feat_feat(v, 4)->dict_kind, KLMR_FEAT_DICT_WORD);
  EXPECT_EQ(KLMR_feat_feat(v, 4)->dict, v->wdict);
  EXPECT_EQ(KLMR_feat_feat(v, 99), nullptr);

  // A voice that is not being built declares nothing.
  KLMR_voice_buildfinished(v);
  v->kind = KLMR_VOICE_MODIFIABLE;
  // Here the result is 0, unlike a refused name, and the count of features below stays at 5.
  EXPECT_EQ(declare(v, "p4"), 0);
  EXPECT_EQ(KLMR_featmgr_no_feats(v), 5);
  v->kind = KLMR_VOICE_BUILDING;
  EXPECT_EQ(KLMR_featmgr_set_feat(nullptr, "p4", 2, "", 0, 0), 0);
}

TEST(Featmgr, KindTexts) {
  struct Case {
    const char *kind;
    // Texts must match exactly: "phone" is accepted but "phones" is not, and anything unrecognised
    // gets kind 4 instead of an error.
    int want;
  } cases[] = {{"", 4}, {"p", 1}, {"phone", 1}, {"phones", 4}, {"w", 2}, {"word", 2},
               {"words", 4}, {"s", 3}, {"syl", 3}, {"syllable", 3}, {"x", 4}, {"other", 4}};
  for (const Case &c : cases) {
    VoiceGuard g(feat_test_voice(0));
    declare(g.v, "p1", c.kind);
    declare(g.v, "durp1", c.kind);
    EXPECT_EQ(feat(g.v, "p1")->dict_kind, c.want) << c.kind;
    // Kinds 1, 2 and 3 stand for the voice's pdict, wdict and sdict; 4 selects mdict.
    KLUX_dict *want = c.want == 1 ? g.v->pdict : c.want == 2 ? g.v->wdict : c.want == 3 ? g.v->sdict : g.v->mdict;
    EXPECT_EQ(feat(g.v, "p1")->dict, want) << c.kind;
    EXPECT_EQ(feat(g.v, "durp1")->dict_kind, 0);  // only dictionary features keep a kind
    EXPECT_EQ(feat(g.v, "durp1")->dict, nullptr);
  }
}

TEST(Featmgr, OffsetsWidthsAndBuildColumns) {
  VoiceGuard g(feat_test_voice(0));
  KLMR_voice *v = g.v;
  declare(v, "p1");
  declare(v, "p0full");
  declare(v, "lsfp1");
  // Offsets add up the widths before them: 1 for p1 and 3 for p0full put the six columns of lsfp1
  // at 4. The run width is therefore 4 and the full width 10.
  EXPECT_EQ(feat(v, "p1")->offset, 0);
  EXPECT_EQ(feat(v, "p0full")->offset, 1);
  EXPECT_EQ(feat(v, "lsfp1")->offset, 4);
  EXPECT_EQ(KLMR_featmgr_runwidth(v), 4);
  EXPECT_EQ(KLMR_featmgr_width(v), 10);
  EXPECT_EQ(KLMR_featmgr_no_run_feats(v), 2);
  // bidx counts columns from the first build feature, so lsfp1 at offset 4 has 0. Run features
  // have no build column and hold -1.
  EXPECT_EQ(feat(v, "lsfp1")->bidx, 0);
  EXPECT_EQ(feat(v, "p1")->bidx, -1);
  // Takes a feature index and returns its build column, so feature 2, lsfp1, gives 0.
  EXPECT_EQ(KLMR_featmgr_supidx(v, 2), 0);
  EXPECT_EQ(KLMR_featmgr_supidx(v, 1), -1);
  EXPECT_EQ(KLMR_featmgr_feat_width(v, 1), 3);
  EXPECT_EQ(KLMR_featmgr_feat_width(v, 3), 0);

  declare(v, "f0p1");
  // The next free build column follows the six of lsfp1.
  EXPECT_EQ(feat(v, "f0p1")->bidx, 6);
  // Run features must fill the front of the row without a gap, so none can follow a build feature.
  // The call still returns 1; the message and the unchanged width show the refusal.
  EXPECT_EQ(declare(v, "p2"), 1);
  EXPECT_EQ(errors(v), "Feat: Adding a run feature after a build feature: p2");
  EXPECT_EQ(fidx(v, "p2"), -1);
  EXPECT_EQ(KLMR_featmgr_width(v), 11);

  // Re-declaring a name changes precision, kind and dictionary only.
  declare(v, "p1", "word", 5);
  EXPECT_EQ(feat(v, "p1")->precision, 5);
  EXPECT_EQ(feat(v, "p1")->dict, v->wdict);
  // The offset must not move on a second declaration, because the features after it already have
  // theirs.
  EXPECT_EQ(feat(v, "p1")->offset, 0);
  EXPECT_EQ(KLMR_featmgr_no_feats(v), 4);
  EXPECT_EQ(KLMR_featmgr_width(v), 11);

  // Capacity.
  KLMR_featmgr_add_featmgr(v, 1);
  // The new manager starts empty and has room for one feature, so p1 fits and p2 finds it full.
  declare(v, "p1");
  KLMR_error_clear(KLMR_voice_error(v));
  declare(v, "p2");
  EXPECT_EQ(errors(v), "Feat: Features array is full: p2");
  EXPECT_EQ(KLMR_featmgr_no_feats(v), 1);
  EXPECT_EQ(KLMR_featmgr_no_feats(nullptr), 0);
  EXPECT_EQ(KLMR_featmgr_fidx(nullptr, "p1", 2), -1);
}

TEST(Featmgr, FixedPointConversion) {
  // Conversion needs only the architecture index and the precision, so a bare feature without a
  // voice is enough.
  KLMR_feat item = {};
  item.aidx = 4;  // durp1
  // Values are cut towards zero and limited to the int32 range. 0.29f is really about 0.28999999,
  // so times 100 it is just below 29 and gives 28; a product rounded to float would already be 29.
  // NaN becomes 0, and a precision of 40 overflows to the maximum.
  struct Case {
    int precision;
    float x;
    int32_t want;
  } cases[] = {{3, 0.1234f, 123},     {3, -0.1234f, -123},   {3, 2.0f, 2000},
               {4, 0.0625f, 625},     {2, 0.29f, 28},        {0, 7.9f, 7},
               {3, 1e9f, INT32_MAX},  {3, -1e12f, INT32_MIN}, {40, 1.0f, INT32_MAX},
               {3, NAN, 0},           {3, INFINITY, INT32_MAX}};
  for (const Case &c : cases) {
    item.precision = c.precision;
    EXPECT_EQ(KLMR_feat_ext2int_float(&item, c.x), c.want) << c.x << " at " << c.precision;
  }
  item.precision = 3;
  EXPECT_FLOAT_EQ(KLMR_feat_int2ext_float(&item, 123), 0.123f);
  EXPECT_EQ(KLMR_feat_gettype(&item), KLMR_FX_TYPE_FIXED);
  KLMR_diag d = {};
  // A marker value, so the check below can tell whether the integer field was touched.
  d.ival = 77;
  KLMR_featmgr_set_diag(&item, &d, 1500);
  EXPECT_FLOAT_EQ(d.fval, 1.5f);
  EXPECT_EQ(d.ival, 77);  // only the field of the type is written
  EXPECT_STREQ(d.label, "durp1");
  EXPECT_EQ(d.type, 1);
  KLMR_featmgr_set_diag(&item, nullptr, 1);
}

TEST(Featmgr, HzToMidi) {
  // The scale is 12 * log2(f / 6.875) - 3: 440 / 6.875 is 64, log2 of that is 6, and 72 - 3 gives
  // 69.
  EXPECT_FLOAT_EQ(KLMR_hz2midi(1, 440.0f), 69.0f);
  // The first argument multiplies the frequency, so 2 with 220 gives the same note as 1 with 440.
  EXPECT_FLOAT_EQ(KLMR_hz2midi(2, 220.0f), 69.0f);
  // Frequencies below 20 give 0 instead of the formula's value. At exactly 20 the formula applies
  // and gives about 15.49, so the result jumps there.
  EXPECT_FLOAT_EQ(KLMR_hz2midi(1, 19.9f), 0.0f);
  EXPECT_NEAR(KLMR_hz2midi(1, 20.0f), 12.0 * log2(20.0 / 6.875) - 3.0, 1e-5);
}

TEST(Featmgr, ImageBytesAndRoundTrip) {
  VoiceGuard g(feat_test_voice(0));
  KLMR_voice *v = g.v;
  declare(v, "p1", "phone", 0);
  declare(v, "sp", "syllable", 0);  // stored as "sp1"
  declare(v, "durp2", "", 4);
  KLMR_featmgr *fm = v->featmgr;
  // The count takes 4 bytes, and precision and kind take 8 for each of the three features. The
  // labels "p1", "sp1" and "durp2" with their NULs take 13, and 3 zero bytes round 41 up to 44.
  ASSERT_EQ(KLMR_featmgr_data_sz(fm), 4 + 24 + 3 + 4 + 6 + 3);
  ASSERT_EQ(KLMR_featmgr_desc_sz(fm), 2);

  // The small example: "p1" and "sp2", precisions 0, kinds 1 and 3.
  VoiceGuard g2(feat_test_voice(0));
  declare(g2.v, "p1", "phone", 0);
  declare(g2.v, "sp2", "syllable", 0);
  KLMR_featmgr *small = g2.v->featmgr;
  EXPECT_EQ(KLMR_featmgr_data_sz(small), 28);
  unsigned char buf[32];
  // The fill makes a write beyond the 28 bytes visible in buf[28]; zeros would hide it.
  memset(buf, 0xee, sizeof buf);
  EXPECT_EQ(KLMR_featmgr_fill_data(small, buf), buf + 28);
  const unsigned char want[28] = {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,  0,  0,
                                  3, 0, 0, 0, 'p', '1', 0, 's', 'p', '2', 0, 0};
  EXPECT_EQ(memcmp(buf, want, 28), 0);
  EXPECT_EQ(buf[28], 0xee);
  int32_t desc[6] = {-1, -1, -1, -1, -1, -1};
  // The description is made of pairs, a count and a type. Five 32-bit values (the number of
  // features and two for each feature) are followed by 8 label bytes with padding: 20 + 8 = 28.
  // The -1 after them shows that only two pairs were written.
  EXPECT_EQ(KLMR_featmgr_fill_desc(small, desc), desc + 4);
  EXPECT_EQ(desc[0], 5);
  EXPECT_EQ(desc[1], 1);
  EXPECT_EQ(desc[2], 8);
  EXPECT_EQ(desc[3], 0);
  EXPECT_EQ(desc[4], -1);
  EXPECT_EQ(KLMR_featmgr_image_sz(buf, 28), 28);

  // Reading the first voice's image back: the full labels are stored.
  std::vector<unsigned char> img(KLMR_featmgr_data_sz(fm));
  KLMR_featmgr_fill_data(fm, img.data());
  KLMR_featmgr *back = KLMR_featmgr_new_const_sz(v, img.data(), (int)img.size());
  ASSERT_NE(back, nullptr);
  // The lookups go through v->featmgr, so the manager that was read back is put in its place for
  // the checks.
  KLMR_featmgr *orig = v->featmgr;
  v->featmgr = back;
  EXPECT_EQ(fidx(v, "sp1"), 1);
  // The image holds the full label, so the short name used in the declaration is no longer known
  // after reading.
  EXPECT_EQ(fidx(v, "sp"), -1);
  EXPECT_EQ(KLMR_featmgr_no_feats(v), 3);
  EXPECT_EQ(KLMR_featmgr_width(v), 3);
  EXPECT_EQ(feat(v, "sp1")->dict, v->sdict);
  EXPECT_EQ(feat(v, "sp1")->dict_kind, 3);
  EXPECT_EQ(feat(v, "durp2")->precision, 4);
  EXPECT_EQ(feat(v, "durp2")->dict_kind, 0);
  EXPECT_EQ(KLMR_featmgr_data_sz(back), (int)img.size());
  std::vector<unsigned char> again(img.size());
  KLMR_featmgr_fill_data(back, again.data());
  // Writing the manager again must give the same bytes, padding included.
  EXPECT_EQ(again, img);
  // Restore before deleting: the voice would otherwise keep a freed manager and delete it again at
  // the end.
  v->featmgr = orig;
  KLMR_featmgr_delete(back);

  KLMR_featmgr *empty = KLMR_featmgr_new(0);
  EXPECT_EQ(KLMR_featmgr_data_sz(empty), 4);
  KLMR_featmgr_fill_desc(empty, desc);
  // An empty manager still stores its count, one 32-bit value, and no label bytes.
  EXPECT_EQ(desc[0], 1);
  EXPECT_EQ(desc[2], 0);
  KLMR_featmgr_delete(empty);
}

TEST(Featmgr, ImageReaderRefusals) {
  VoiceGuard g(feat_test_voice(0));
  KLMR_voice *v = g.v;
  // An unknown label: the section fails but its stored size is known, so
  // a loader still finds the next section.
  const unsigned char unknown[28] = {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,  0,  0,
                                     3, 0, 0, 0, 'p', '1', 0, 'q', 'q', 'q', 0, 0};
  EXPECT_EQ(KLMR_featmgr_new_const_sz(v, unknown, 28), nullptr);
  EXPECT_EQ(v->error_flag, 1);
  EXPECT_EQ(errors(v), "Feat: Feature not in architecture: qqq\n");
  // The size is worked out from the counts and the label ends alone, so it does not depend on the
  // labels being known.
  EXPECT_EQ(KLMR_featmgr_image_sz(unknown, 28), 28);
  // The second argument is only an upper limit; the result comes from the content, so a loader can
  // pass all the bytes it has left.
  EXPECT_EQ(KLMR_featmgr_image_sz(unknown, 1000), 28);

  // The same label twice.
  const unsigned char twice[24] = {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'p', '1', 0, 0};
  v->error_flag = 0;
  EXPECT_EQ(KLMR_featmgr_new_const_sz(v, twice, 24), nullptr);
  EXPECT_EQ(v->error_flag, 1);

  // Sections that do not fit their size: labels never read past it.
  const unsigned char good[28] = {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,  0,  0,
                                  3, 0, 0, 0, 'p', '1', 0, 's', 'p', '2', 0, 0};
  // The cuts fall at different places: before or inside the count, after it, before the labels,
  // inside "p1" and "sp2" before their NULs, and at 27, where the labels are complete but the
  // padding byte is absent.
  for (int size : {0, 3, 4, 20, 22, 26, 27}) {
    // The flag stays set once raised, so it is cleared for each size; otherwise the first failure
    // would vouch for the rest.
    v->error_flag = 0;
    std::vector<unsigned char> cut(good, good + size);  // exact-size copy for ASan
    EXPECT_EQ(KLMR_featmgr_image_sz(size ? cut.data() : good, size), -1) << size;
    EXPECT_EQ(KLMR_featmgr_new_const_sz(v, size ? cut.data() : good, size), nullptr) << size;
    EXPECT_EQ(v->error_flag, 1) << size;
  }
  const int32_t huge[2] = {0x7fffffff, 0};
  // 2147483647 features at 8 bytes each do not fit in 32 bits, so the size check must not let the
  // product wrap to a small number.
  EXPECT_EQ(KLMR_featmgr_image_sz(huge, 8), -1);
  const int32_t negative[2] = {-1, 0};
  EXPECT_EQ(KLMR_featmgr_image_sz(negative, 8), -1);
  KLMR_featmgr *fm = KLMR_featmgr_new_const(v, good);
  ASSERT_NE(fm, nullptr);
  EXPECT_EQ(fm->no_feats, 2);
  KLMR_featmgr_delete(fm);
}

TEST(Featmgr, ExtractionRefusals) {
  VoiceGuard g(feat_test_voice(0));
  KLMR_voice *v = g.v;
  declare(v, "p1");
  KLMR_spurt *s = KLMR_spurt_new(v);
  feat_test_fill(s, san());
  KLMR_featmgr_fx(s);
  EXPECT_STREQ(KLMR_error_get(KLMR_spurt_error(s)), "Fx: Cannot extract features without complete feature model\n");
  EXPECT_EQ(KLMR_spurt_error_type(s), 1);
  // A refused extraction leaves the status where it was, so the same utterance can be extracted
  // once the cause is gone.
  EXPECT_EQ(KLMR_spurt_status(s), KLMR_SPURT_PROS_END);
  KLMR_spurt_delete(s);

  KLMR_voice_finalise_features(v);
  s = KLMR_spurt_new(v);
  feat_test_fill(s, san());
  // Puts the utterance one stage too early; extraction accepts only KLMR_SPURT_PROS_END.
  s->status = KLMR_SPURT_SYL_END;
  KLMR_featmgr_fx(s);
  EXPECT_STREQ(KLMR_error_get(KLMR_spurt_error(s)), "Features: spurt status error, expects KLMR_SPURT_PROS_END\n");
  EXPECT_EQ(KLMR_spurt_status(s), KLMR_SPURT_SYL_END);
  KLMR_error_clear(KLMR_spurt_error(s));
  // The row buffer is taken away to provoke the refusal and put back afterwards, so that deleting
  // the utterance still releases it.
  int32_t *fx = s->fx;
  s->fx = nullptr;
  s->status = KLMR_SPURT_PROS_END;
  KLMR_featmgr_fx(s);
  EXPECT_STREQ(KLMR_error_get(KLMR_spurt_error(s)), "Fx: No feature system finalised\n");
  s->fx = fx;
  KLMR_featmgr_fx(nullptr);
  KLMR_spurt_delete(s);
}

// A voice that is no longer being built looks texts up and adds none.
TEST(Featmgr, FinishedVoiceAddsNoDictionaryEntries) {
  VoiceGuard g(feat_test_voice(0));
  KLMR_voice *v = g.v;
  declare(v, "pos_wp2");
  declare(v, "strc_sp2");
  declare(v, "sptid");
  feat_test_finish(v, false);
  KLMR_spurt *s = KLMR_spurt_new(v);
  KLMR_spurt_parse(s, "<spurt spurt_id=\"u1\">san</spurt>", -1);
  feat_test_fill(s, san());
  // The size is taken after the utterance is filled, so a difference could only come from
  // extraction itself.
  int before = KLUX_dict_size(v->mdict);
  KLMR_featmgr_fx(s);
  EXPECT_EQ(KLMR_spurt_status(s), KLMR_SPURT_FEAT_END);
  EXPECT_EQ(KLUX_dict_size(v->mdict), before);
  // A text that the dictionary lacks is shown as "-" while the extraction itself still succeeds.
  EXPECT_EQ(feat_test_value(s, "pos_wp2", 1), "-");
  // Texts entered while building are found afterwards.
  KLUX_dict_add_entry(v->mdict, "CONTENT", 7);
  KLUX_dict_add_entry(v->mdict, "O1", 2);
  // The first run moved the status on to KLMR_SPURT_FEAT_END, and a second run would be refused
  // without this step back.
  s->status = KLMR_SPURT_PROS_END;
  KLMR_featmgr_fx(s);
  EXPECT_EQ(feat_test_value(s, "pos_wp2", 1), "CONTENT");
  EXPECT_EQ(feat_test_value(s, "strc_sp2", 0), "O1");
  EXPECT_EQ(feat_test_value(s, "strc_sp2", 1), "-");
  // The source-utterance id enters no read-only dictionary: 0.
  KLMR_feat *sptid = feat(v, "sptid");
  int32_t out = -1;
  // Calls the feature's function directly through its architecture index. The output starts at -1,
  // so the 0 must have been written by the function.
  KLMR_FX_FUNCTIONS[sptid->aidx](s, &out, 1, sptid, nullptr);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(KLUX_dict_lookup_word(v->mdict, "u1", 2), 0);
  KLMR_spurt_delete(s);
}

namespace {

// A building voice with run features p1, p2 and the build features srcs
// (build column 0), lsfp1 (1..6), statenp1 (7), sptid (8) and, when
// asked, kijp1 and kijp2 (9, 10).
KLMR_voice *build_voice(bool kij) {
  KLMR_voice *v = feat_test_voice(0);
  // Run features come first because the manager refuses them after a build feature. The build
  // columns listed above follow from the order and widths of these calls.
  declare(v, "p1", "phone");
  declare(v, "p2", "phone");
  declare(v, "srcs", "", 2);
  declare(v, "lsfp1", "", 3);
  declare(v, "statenp1");
  declare(v, "sptid");
  if (kij) {
    declare(v, "kijp1", "", 0);
    declare(v, "kijp2", "", 0);
  }
  feat_test_finish(v, true);
  return v;
}

// One word with one syllable of n equal phones. It gives n + 1 units: a pause and "s", then n - 1
// pairs (s, s), then "s" and a pause.
std::vector<FeatWord> s_word(int n) {
  FeatSyl syl{1, {}};
  for (int i = 0; i < n; i++) syl.phones.push_back({"s", 2});
  return {{"sss", 0, {syl}}};
}

}  // namespace

TEST(Featmgr, BuildFeaturesFromBuildData) {
  VoiceGuard g(build_voice(false));
  KLMR_voice *v = g.v;
  KLMR_spurt *s = KLMR_spurt_new(v);
  KLMR_spurt_parse(s, "<spurt spurt_id=\"utt7\">san</spurt>", -1);
  feat_test_fill(s, san());
  ASSERT_EQ(KLMR_featmgr_spurt_width(s), 2 + 1 + 6 + 1 + 1);
  // Without build data every build value is 0.
  KLMR_featmgr_fx(s);
  EXPECT_EQ(feat_test_value(s, "lsfp1", 1), "0,0,0,0,0,0");
  // The id is taken from the utterance's spurt_id, not from build data, so it is there even
  // without any.
  EXPECT_EQ(feat_test_value(s, "sptid", 1), "utt7");
  // Rows 0 and 1 of build data; columns: srcs, lsfp1 x 6, statenp1.
  KLMR_farray *b = KLMR_farray_new(2, 8);
  // The factors are exact in binary, so cutting to an integer cannot lose a step. Unit 1 has 0.5 +
  // 0.125 = 0.625 in column 1, which becomes 625 at precision 3.
  for (int r = 0; r < 2; r++)
    for (int c = 0; c < 8; c++) KLMR_farray_set(b, r, c, 0.5f * r + 0.125f * c);
  // A negative value shows the direction of rounding: -2.75 at precision 0 becomes -2, not -3.
  KLMR_farray_set(b, 1, 7, -2.75f);
  KLMR_spurt_set_sup(s, b);
  // Set back because the first run left the status at KLMR_SPURT_FEAT_END, where a second run is
  // refused.
  s->status = KLMR_SPURT_PROS_END;
  KLMR_featmgr_fx(s);
  EXPECT_EQ(feat_test_value(s, "srcs", 1), "50");  // precision 2
  EXPECT_EQ(feat_test_value(s, "lsfp1", 0), "125,250,375,500,625,750");
  EXPECT_EQ(feat_test_value(s, "lsfp1", 1), "625,750,875,1000,1125,1250");
  EXPECT_EQ(feat_test_value(s, "statenp1", 1), "-2");
  // Units beyond the build data read the out-of-range value.
  EXPECT_EQ(feat_test_value(s, "lsfp1", 2), "999999,999999,999999,999999,999999,999999");
  // The out-of-range value differs between features: 999 here and 999999 in each column of lsfp1.
  EXPECT_EQ(feat_test_value(s, "statenp1", 3), "999");
  // The leading row has no build features.
  int32_t *row = KLMR_featmgr_fx_lidx(s, -1);
  ASSERT_NE(row, nullptr);
  // Column 2 is where the build features start, after p1 and p2.
  for (int c = 2; c < KLMR_featmgr_width(v); c++) EXPECT_EQ(row[c], 0) << c;
  EXPECT_EQ(row[0], 0);  // u = -1 has neither p1 nor p2
  EXPECT_EQ(row[1], 0);
  // The row is allocated for the caller, who has to free it with KLUX_free.
  KLUX_free(row);
  row = KLMR_featmgr_fx_lidx(s, 1);
  EXPECT_EQ(row[feat(v, "srcs")->offset], 50);
  KLUX_free(row);
  // Detach the build data before deleting them, so the utterance is not left with a pointer to
  // freed memory.
  KLMR_spurt_set_sup(s, nullptr);
  KLMR_farray_delete(b);
  KLMR_spurt_delete(s);
}

TEST(Featmgr, TokenRowsGrowBy200) {
  VoiceGuard g(build_voice(false));
  KLMR_voice *v = g.v;
  KLMR_spurt *s = KLMR_spurt_new(v);
  const int ps = feat_test_pid(v, "s");
  // A type is numbered by its left phone times the number of units plus its right phone, so
  // exchanging the two phones gives another type.
  const int t = ps * KLMR_voice_no_sunits(v) + ps;  // type (s, s)
  const int width = KLMR_featmgr_width(v);
  KLMR_farray *b = KLMR_farray_new(60, 8);
  // Five passes over 51 phones "s": 50 rows of type (s, s) per pass, each
  // tagged with its pass and unit in srcs.
  for (int pass = 0; pass < 5; pass++) {
    KLMR_spurt_clear(s);
    feat_test_fill(s, s_word(51));
    // The tag is pass times 100 plus unit, unique for each row because a pass has fewer than 100
    // units. It tells below where a stored row came from.
    for (int u = 0; u < 52; u++) KLMR_farray_set(b, u, 0, (float)(pass * 100 + u));
    KLMR_spurt_set_sup(s, b);
    KLMR_featmgr_fx(s);
    ASSERT_EQ(KLMR_spurt_status(s), KLMR_SPURT_FEAT_END);
    EXPECT_EQ(v->tk_counts[t], 50 * (pass + 1));
    // Space comes in blocks of 200 rows. Four passes fill the first exactly, and it grows only
    // when the fifth brings the count to 250.
    EXPECT_EQ(v->tk_build_cap[t], pass < 4 ? 200 : 400) << pass;
  }
  // Row 200 (the 201st) went into the grown block; earlier rows kept.
  const int32_t *rows = v->tk_build[t];
  const int srcs = feat(v, "srcs")->offset;
  EXPECT_EQ(rows[0 * width + srcs], 100 * 1);  // pass 0, unit 1, precision 2
  // Row 199 is the last of pass 3, unit 50. Its tag 350 is stored as 35000 at precision 2.
  EXPECT_EQ(rows[199 * width + srcs], (300 + 50) * 100);
  // Row 200 is the first of pass 4, unit 1: tag 401, stored as 40100.
  EXPECT_EQ(rows[200 * width + srcs], (400 + 1) * 100);
  EXPECT_EQ(rows[200 * width + feat(v, "p1")->offset], ps);
  // The part of the grown block that holds no rows yet must be zero.
  for (int i = 250 * width; i < 400 * width; i++) ASSERT_EQ(rows[i], 0) << i;
  // The boundary types hold one row per pass.
  EXPECT_EQ(v->tk_counts[0 * KLMR_voice_no_sunits(v) + ps], 5);
  EXPECT_EQ(v->tk_counts[ps * KLMR_voice_no_sunits(v) + 0], 5);
  EXPECT_EQ(errors(v), "");

  // Finalised token data keep the rows in type order.
  ASSERT_EQ(KLMR_voice_finalise_tdat(v), 1);
  EXPECT_EQ(KLMR_voice_no_tkns(v, ps, ps), 250);
  // Row 200 of the type is still the first row of pass 4 after finalising, with the same stored
  // value.
  EXPECT_EQ(KLMR_voice_tk(v, ps, ps, 200)[srcs], 40100);
  KLMR_diag d[16] = {};
  KLMR_featmgr_tdat_ext(v, ps, ps, 200, d);
  EXPECT_STREQ(d[srcs].label, "srcs");
  // The record holds the value in its outer form: 40100 at precision 2 is 401 again.
  EXPECT_FLOAT_EQ(d[srcs].fval, 401.0f);
  EXPECT_STREQ(d[0].text, "s");
  KLMR_diag untouched[16] = {};
  // A phone number equal to the count of units and a row number equal to the count of rows are
  // both one too far. The records must then stay as they were.
  KLMR_featmgr_tdat_ext(v, ps, KLMR_voice_no_sunits(v), 0, untouched);
  KLMR_featmgr_tdat_ext(v, ps, ps, 250, untouched);
  EXPECT_EQ(untouched[0].label, nullptr);
  KLMR_spurt_set_sup(s, nullptr);
  KLMR_farray_delete(b);
  KLMR_spurt_delete(s);
}

TEST(Featmgr, RowsKeptOutAndBadPhones) {
  // kijp1 = -1 keeps a row out; a voice without kijp2 stores every row.
  for (bool kij : {true, false}) {
    VoiceGuard g(build_voice(kij));
    KLMR_voice *v = g.v;
    KLMR_spurt *s = KLMR_spurt_new(v);
    feat_test_fill(s, s_word(3));
    KLMR_farray *b = KLMR_farray_new(4, 11);
    // Three phones "s" give the pairs (s, s) at units 1 and 2. With kijp1 declared, unit 1 drops
    // out and one row remains; without it, this column belongs to no feature and both rows are
    // stored.
    KLMR_farray_set(b, 1, 9, -1.0f);  // unit 1: kijp1 -1 (column 9 when declared)
    KLMR_spurt_set_sup(s, b);
    KLMR_featmgr_fx(s);
    int ps = feat_test_pid(v, "s");
    EXPECT_EQ(v->tk_counts[ps * KLMR_voice_no_sunits(v) + ps], kij ? 1 : 2) << kij;
    KLMR_spurt_set_sup(s, nullptr);
    KLMR_farray_delete(b);
    KLMR_spurt_delete(s);
  }
  {
    VoiceGuard g(build_voice(false));
    KLMR_voice *v = g.v;
    KLMR_spurt *s = KLMR_spurt_new(v);
    feat_test_fill(s, s_word(2));
    // Phone 0 takes part in units 0 and 1, so both report a bad name and store no row. Extraction
    // carries on to the end all the same.
    s->phones[0].pidx = 99;  // beyond the real phones
    KLMR_featmgr_fx(s);
    EXPECT_EQ(KLMR_spurt_status(s), KLMR_SPURT_FEAT_END);
    EXPECT_EQ(errors(v), "Feat: bad phone name: -\nFeat: bad phone name: -s\n");
    int ps = feat_test_pid(v, "s");
    EXPECT_EQ(v->tk_counts[ps * KLMR_voice_no_sunits(v) + 0], 1);  // unit 2 (s, pause) stored
    KLMR_spurt_delete(s);
  }
}

TEST(Featmgr, Diagnostics) {
  VoiceGuard g(feat_test_voice(0));
  KLMR_voice *v = g.v;
  declare(v, "p1", "phone");
  declare(v, "durp2", "", 3);
  declare(v, "p0full");
  declare(v, "bnd_w");
  feat_test_finish(v, false);
  EXPECT_EQ(KLMR_featmgr_spurt_width(nullptr), 0);

  // Level 0: no records.
  KLMR_spurt *s = KLMR_spurt_new(v);
  feat_test_fill(s, san());
  KLMR_featmgr_fx(s);
  EXPECT_EQ(KLMR_spurt_diag(s), nullptr);
  KLMR_spurt_delete(s);

  // The level has to be set before the utterance is made, because extraction fills an existing
  // array of records but does not create one.
  KLMR_featmgr_set_diag_lvl(v, 1);
  s = KLMR_spurt_new(v);
  feat_test_fill(s, san());
  KLMR_featmgr_fx(s);
  KLMR_diag *d = KLMR_spurt_diag(s);
  ASSERT_NE(d, nullptr);
  const int w = KLMR_featmgr_spurt_width(s);
  // Widths 1, 1, 3 and 1 add up to 6 records for each unit.
  ASSERT_EQ(w, 6);
  // The records lie in one flat array, unit after unit, so unit 2 starts at record 12.
  KLMR_diag *u2 = KLMR_diag_val(d, 2 * w);
  EXPECT_STREQ(u2[0].text, "a");
  EXPECT_STREQ(u2[0].label, "p1");
  EXPECT_EQ(u2[0].type, KLMR_FX_TYPE_DICT);
  EXPECT_FLOAT_EQ(u2[1].fval, 0.187f);
  EXPECT_EQ(u2[1].type, KLMR_FX_TYPE_FIXED);
  EXPECT_EQ(u2[2].ival, 5);  // p0full of unit 2: phone 0 "s" with parameters 3 and 7
  EXPECT_EQ(u2[3].ival, 3);
  EXPECT_EQ(u2[4].ival, 7);
  EXPECT_STREQ(u2[4].label, "p0full");
  EXPECT_EQ(u2[5].ival, 0);
  EXPECT_EQ(u2[5].type, KLMR_FX_TYPE_BOOL);

  KLMR_diag mine[6];
  // Cleared first because the comparison below covers every byte, including fields that the call
  // leaves alone.
  KLMR_diag_clear(mine, 6);
  KLMR_featmgr_spurt_ext(s, 2, mine);
  EXPECT_EQ(memcmp(mine, u2, sizeof mine), 0);
  // Cleared again, so a label found afterwards could only come from the call under test. Three
  // phones give units 0 to 3, which puts 4 just outside.
  KLMR_diag_clear(mine, 6);
  KLMR_featmgr_spurt_ext(s, 4, mine);  // beyond the units
  EXPECT_EQ(mine[0].label, nullptr);
  // Without token data finalised nothing comes from the token side.
  KLMR_featmgr_spurt_tk_ext(s, 2, mine);
  EXPECT_EQ(mine[0].label, nullptr);
  KLMR_featmgr_tk_ext(v, s->fx, mine);
  EXPECT_EQ(mine[0].label, nullptr);
  KLMR_voice_finalise_tdat(v);
  KLMR_featmgr_spurt_tk_ext(s, 1, mine);
  // The same call that did nothing before now fills the records, so finalised token data are its
  // precondition.
  EXPECT_STREQ(mine[0].text, "s");

  KLMR_diag *fresh = KLMR_diag_new(3);
  ASSERT_NE(fresh, nullptr);
  // New records start out cleared, so they can be tested for a label before anything is written.
  EXPECT_EQ(fresh[2].label, nullptr);
  KLMR_diag_clear(nullptr, 3);
  KLMR_diag_delete(fresh);
  KLMR_diag_delete(nullptr);
  KLMR_spurt_delete(s);
}

TEST(Featmgr, PrintArchitecture) {
  VoiceGuard g(feat_test_voice(0));
  declare(g.v, "p1", "phone", 0);
  declare(g.v, "durp2", "", 3);
  declare(g.v, "kijp1", "", 1);
  testing::internal::CaptureStdout();
  // The last two numbers on a line are precision and dictionary kind. kijp1 is the only build
  // feature, so it alone has a build column instead of -1.
  TEMP_print_feature_architecture(g.v);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "p1 aidx:116 fidx:0 width:1 bidx:-1 dictionary 0 1\n"
            "durp2 aidx:5 fidx:1 width:1 bidx:-1 fixed_point 3 0\n"
            "kijp1 aidx:82 fidx:2 width:1 bidx:0 fixed_point 1 0\n");
}

// Attribute numbers: blanks, sign and leading digits; saturated.
TEST(Featmgr, AttributeNumbers) {
  // The nb value is total - phrase + 1: 3 and 2 give 2, and 12 with an empty phrase, read as 0,
  // gives 13. Text without leading digits counts as 0. At the int limits the result saturates too:
  // the maximum minus -5 stays at the maximum.
  struct Case {
    const char *phrases, *phrase;
    const char *nb, *total;
  } cases[] = {{"3", "2", "2", "3"},
               {" +12x", "", "13", "12"},
               {"abc", "1", "0", "0"},
               {"99999999999", "-5", "2147483647", "2147483647"},
               {"-99999999999", "5", "-2147483648", "-2147483648"}};
  for (const Case &c : cases) {
    VoiceGuard g(feat_test_voice(0));
    declare(g.v, "nphr_up2");
    declare(g.v, "nphr_up2nb");
    feat_test_finish(g.v, false);
    KLMR_spurt *s = KLMR_spurt_new(g.v);
    // The values go into the attributes unescaped, so a new case must not contain quotes or markup
    // characters.
    std::string xml = std::string("<spurt phrases=\"") + c.phrases + "\" phrase=\"" + c.phrase + "\">san</spurt>";
    KLMR_spurt_parse(s, xml.c_str(), -1);
    feat_test_fill(s, san());
    KLMR_featmgr_fx(s);
    EXPECT_EQ(feat_test_value(s, "nphr_up2", 1), c.total) << c.phrases;
    EXPECT_EQ(feat_test_value(s, "nphr_up2nb", 1), c.nb) << c.phrases;
    KLMR_spurt_delete(s);
  }
}

// Extraction allocates no diagnostic array: one that is switched on after
// the utterance was made arrives with the utterance's next clear.
TEST(Featmgr, ExtractionMakesNoDiagnosticArray) {
  VoiceGuard g(feat_test_voice(0));
  KLMR_voice *v = g.v;
  declare(v, "p1", "phone");
  feat_test_finish(v, false);
  KLMR_spurt *s = KLMR_spurt_new(v);
  KLMR_featmgr_set_diag_lvl(v, 1);
  feat_test_fill(s, san());
  KLMR_featmgr_fx(s);
  EXPECT_EQ(KLMR_spurt_status(s), KLMR_SPURT_FEAT_END);
  EXPECT_EQ(KLMR_spurt_diag(s), nullptr);
  // The clear is what creates the array for the new level. It also empties the utterance, so the
  // phones are filled in again before the second extraction.
  KLMR_spurt_clear(s);
  feat_test_fill(s, san());
  KLMR_featmgr_fx(s);
  ASSERT_NE(KLMR_spurt_diag(s), nullptr);
  // With one feature, record 1 belongs to unit 1, whose p1 is the first phone.
  EXPECT_STREQ(KLMR_diag_val(KLMR_spurt_diag(s), 1)->text, "s");
  KLMR_spurt_delete(s);
}
