// Lattice creation and reset, the candidate pool, forced token ids, pipe
// breaks, the result table, the step refusals and the accessors.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "src/cost/cf.h"
#include "src/features/features.h"
#include "src/search/lattice.h"
#include "src/search/prune.h"
#include "src/search/rules.h"
#include "support/cost_fixture.h"
#include "support/ltc_fixture.h"

namespace {

// Owns one voice and one spurt on it for the length of a test, so a test can break a flag or a
// status by hand and still have both freed. The constructor builds no lattice: a test gives the
// spurt an utterance with ltc_test_utt and then resets the lattice, or runs the whole search,
// itself.
struct Lattice {
  KLMR_voice *v = nullptr;
  KLMR_spurt *s = nullptr;
  // unittype 0 gives diphone columns and 2 gives half-phone columns. A positive tokens gives each
  // unit type that many tokens, which the tests on ids, pruning and ties count on; the seed varies
  // the generated voice.
  explicit Lattice(int unittype, unsigned seed = 1, int tokens = -1) {
    LtcVoiceOptions opts;
    opts.unittype = unittype;
    opts.seed = seed;
    opts.tokens_of_type = tokens;
    v = ltc_test_voice(opts);
    s = KLMR_spurt_new(v);
  }
  ~Lattice() {
    // The spurt goes first because it points at the voice and its candidates may point into the
    // voice's rows.
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);
  }
  KLMR_ltcmgr *m() { return s->ltcmgr; }
  KLMR_ltc *col(int t) { return KLMR_ltcmgr_get_ltc(s, t); }
  std::string err() { return KLMR_buf_get(s->error); }
};

// Reads the columns in use, no_ltc of them, and not the larger allocated array, whose further
// entries belong to no utterance.
std::vector<std::pair<int, int>> layout(KLMR_spurt *s) {
  std::vector<std::pair<int, int>> out;
  for (int t = 0; t < s->ltcmgr->no_ltc; t++) out.push_back({s->ltcmgr->ltc[t].phone, s->ltcmgr->ltc[t].state});
  return out;
}

// A diphone column joins two neighbouring phones, with phone 0 standing in before the first and
// after the last. Three phones therefore give four columns, and the word boundary between 2 and 3
// makes no difference.
TEST(LatticeReset, DiphoneColumns) {
  Lattice l(0);
  ltc_test_utt(l.s, {{1, 2}, {3}}, 1);
  ASSERT_EQ(1, KLMR_ltcmgr_reset(l.s)) << l.err();
  EXPECT_EQ(KLMR_SPURT_LTC_START, l.s->status);
  std::vector<std::pair<int, int>> want = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
  EXPECT_EQ(want, layout(l.s));
  for (int t = 0; t < 4; t++) {
    KLMR_ltc *c = l.col(t);
    // The unit type is a row-by-column index: the phone picks a row of no_sunits entries and the
    // state the place in it, so column 2 here, the pair (2, 3), has type 2 * no_sunits + 3.
    EXPECT_EQ(c->phone * KLMR_voice_no_sunits(l.v) + c->state, c->utype);
    EXPECT_EQ(-1, c->tkid);
    EXPECT_EQ(KLMR_LTC_STATUS_EMPTY, c->status);
    // Each column gets its own copy of the values of the voice's internal weights, one per cost
    // function.
    for (int g = 0; g < l.v->cfmgr->no_cfs; g++) EXPECT_EQ(l.v->cfmgr->int_weights[g], c->weights[g]);
  }
}

// In half-phone mode the state tells the half: 0 is the first and 1 the second. Each phone takes
// two columns, and phone 0 adds its second half in front and its first half at the end, so three
// phones give 2 * 3 + 2 = 8 columns.
TEST(LatticeReset, HalfPhoneColumns) {
  Lattice l(2);
  ltc_test_utt(l.s, {{1, 2}, {3}}, 1);
  ASSERT_EQ(1, KLMR_ltcmgr_reset(l.s)) << l.err();
  std::vector<std::pair<int, int>> want = {{0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {0, 0}};
  EXPECT_EQ(want, layout(l.s));
  EXPECT_EQ(8, l.m()->no_ltc);
}

// The column array is kept between resets and resized by rule. It starts at 81, grows by 81 or
// straight to the need if that is larger, and is cut back when it is above 401 while at most 400
// columns are needed, though not below 81.
TEST(LatticeReset, CapacityFollowsTheNeedAndStaysBounded) {
  Lattice l(0);
  auto reset_for = [&](int columns) {
    std::vector<std::vector<int>> words;
    // A diphone lattice has one column more than phones, so columns - 1 words of one phone each
    // give exactly the wanted count. The phone ids cycle through 1 to 4.
    for (int i = 0; i < columns - 1; i++) words.push_back({1 + i % 4});
    ltc_test_utt(l.s, words, 1);
    EXPECT_EQ(1, KLMR_ltcmgr_reset(l.s)) << l.err();
    EXPECT_EQ(columns, l.m()->no_ltc);
    return l.m()->ltc_cap;
  };
  EXPECT_EQ(81, l.m()->ltc_cap);
  EXPECT_EQ(81, reset_for(50));
  EXPECT_EQ(500, reset_for(500));    // 81 + 81 is below the need
  EXPECT_EQ(100, reset_for(100));    // above 401: cut back to the need
  EXPECT_EQ(500, reset_for(500));
  // The cut goes to the larger of the need and 81, so 50 columns leave 81 and not 50.
  EXPECT_EQ(81, reset_for(50));
  EXPECT_EQ(500, reset_for(500));
  // A capacity equal to the need still counts as too small: 500 columns in an array of 500 grow it
  // to 500 + 81 = 581. At 581 there is room to spare, and since more than 400 are needed nothing
  // is cut either.
  EXPECT_EQ(581, reset_for(500));
  /* A long utterance repeated never grows more than 81 columns past its need. */
  for (int i = 0; i < 4; i++) EXPECT_EQ(581, reset_for(500));
  EXPECT_EQ(300, reset_for(300));  // above 401 and at most 400 needed: the need
}

TEST(LatticeReset, VariantListOnADiphoneWord) {
  Lattice l(0);
  // The list holds one value for each phone of y. Counted from 0, as in the vectors below, columns
  // 1 to 3 take 1, 0 and 2, and column 4, which joins y's last phone to the next word, takes part
  // as well. A word of n phones thus touches n + 1 diphone columns.
  ltc_test_utt(l.s, {{1}, {2, 3, 4}, {1}}, 1, "<spurt >x <usel variant=\"1 0 2\">y</usel> z</spurt>");
  ASSERT_EQ(1, KLMR_ltcmgr_reset(l.s)) << l.err();
  /* Columns 2..4 start with the phones of y; column 5 follows the word. */
  std::vector<int> variant, nobreak;
  for (int t = 0; t < l.m()->no_ltc; t++) {
    variant.push_back(l.col(t)->variant);
    nobreak.push_back(l.col(t)->no_break);
  }
  /* Across the word end the larger value wins: column 5 keeps 2. */
  EXPECT_EQ((std::vector<int>{0, 1, 0, 2, 2, 0}), variant);
  // no_break covers the whole word once it has a variant list, including column 2, whose own value
  // is 0.
  EXPECT_EQ((std::vector<int>{0, 1, 1, 1, 1, 0}), nobreak);
}

TEST(LatticeReset, VariantCountsAreClamped) {
  Lattice l(2);
  // A single value applies to both halves of y's phone. That phone has index 1, so its halves are
  // columns 2 * 1 + 1 = 3 and 4.
  ltc_test_utt(l.s, {{1}, {2}}, 1, "<spurt >x <usel variant=\"99999\">y</usel></spurt>");
  ASSERT_EQ(1, KLMR_ltcmgr_reset(l.s));
  EXPECT_EQ(KLMR_LTC_MAX_VARIANT, l.col(3)->variant);
  EXPECT_EQ(KLMR_LTC_MAX_VARIANT, l.col(4)->variant);
  ltc_test_utt(l.s, {{1}, {2}}, 1, "<spurt >x <usel variant=\"-3\">y</usel></spurt>");
  ASSERT_EQ(1, KLMR_ltcmgr_reset(l.s));
  EXPECT_EQ(0, l.col(3)->variant);
}

// Breaks one precondition at a time and restores it before the next, so each message can be put
// down to one cause. A refusal returns 0, sets error_type and leaves the spurt's status as it was,
// so the caller can mend the cause and reset again, as the last line does.
TEST(LatticeReset, Refusals) {
  Lattice l(0);
  ltc_test_utt(l.s, {{1, 2}}, 1);
  l.s->status = KLMR_SPURT_PROS_END;
  // The expectations compare the whole error buffer, so it has to be emptied before each call or
  // an earlier message would be part of the text.
  KLMR_buf_clear(l.s->error);
  EXPECT_EQ(0, KLMR_ltcmgr_reset(l.s));
  EXPECT_EQ("LTC: spurt status error, expects KLMR_SPURT_FEAT_END\n", l.err());
  EXPECT_EQ(1, l.s->error_type);
  EXPECT_EQ(KLMR_SPURT_PROS_END, l.s->status);
  EXPECT_EQ(0, l.m()->no_ltc);

  KLMR_ltcmgr *m = l.s->ltcmgr;
  // The status is still the wrong one here, yet the message is about the manager: the check for a
  // manager comes before the one for the status.
  l.s->ltcmgr = nullptr;
  KLMR_buf_clear(l.s->error);
  EXPECT_EQ(0, KLMR_ltcmgr_reset(l.s));
  EXPECT_EQ("Ltc: Cannot extract features without valid ltcmgr\n", l.err());
  // Put back before going on, since the later cases need a manager and the spurt has to have it
  // again when the fixture deletes it.
  l.s->ltcmgr = m;

  l.s->status = KLMR_SPURT_FEAT_END;
  l.v->tdat_finalised = 0;
  KLMR_buf_clear(l.s->error);
  EXPECT_EQ(0, KLMR_ltcmgr_reset(l.s));
  EXPECT_EQ("Ltc: Cannot build lattice without token database\n", l.err());
  l.v->tdat_finalised = 1;
  l.v->cfs_finalised = 0;
  KLMR_buf_clear(l.s->error);
  EXPECT_EQ(0, KLMR_ltcmgr_reset(l.s));
  EXPECT_EQ("Ltc: Cannot build lattice without full costs model\n", l.err());
  l.v->cfs_finalised = 1;
  l.v->build = 1;
  KLMR_buf_clear(l.s->error);
  EXPECT_EQ(0, KLMR_ltcmgr_reset(l.s));
  EXPECT_EQ("Ltc: Cannot build lattice when building a voice\n", l.err());
  l.v->build = 0;
  EXPECT_EQ(1, KLMR_ltcmgr_reset(l.s));
}

TEST(LatticeReset, MissingSourceFeatureRefusesTheReset) {
  /* The cost fixture's voice has srcs, srce and sptid but no srcm. */
  KLMR_voice *v = tess_cost_voice(3);
  ASSERT_EQ(1, tess_cost_add_model(v));
  KLMR_spurt *s = KLMR_spurt_new(v);
  const std::string msg = "Ltc: Can't find source start (srcs), or source end (srce), or spurt id (sptid)\n";
  // The manager is made even though the source features are incomplete. Creation only reports the
  // problem; the reset is what refuses, with the same message, and leaves the status at
  // KLMR_SPURT_FEAT_END.
  ASSERT_NE(nullptr, s->ltcmgr);
  EXPECT_EQ(msg, KLMR_buf_get(s->error));
  KLMR_buf_clear(s->error);
  s->status = KLMR_SPURT_FEAT_END;
  EXPECT_EQ(0, KLMR_ltcmgr_reset(s));
  EXPECT_EQ(msg, KLMR_buf_get(s->error));
  EXPECT_EQ(KLMR_SPURT_FEAT_END, s->status);
  KLMR_spurt_delete(s);
  KLMR_voice_delete(v);
}

TEST(LatticeReset, VoiceChangeMakesAMissingManager) {
  KLMR_voice *bare = tess_cost_voice(2);  // no cost model: no lattice
  KLMR_spurt *s = KLMR_spurt_new(bare);
  EXPECT_EQ(nullptr, s->ltcmgr);
  LtcVoiceOptions opts;
  KLMR_voice *v = ltc_test_voice(opts);
  // The change of voice has to make a manager here, because creating the spurt on a voice without
  // a cost model left it with none.
  ASSERT_EQ(1, KLMR_spurt_reset_voice(s, v));
  ASSERT_NE(nullptr, s->ltcmgr);
  EXPECT_EQ(v->cfmgr->no_cfs, s->ltcmgr->no_cfs);
  ltc_test_utt(s, {{1, 2}}, 1);
  EXPECT_EQ(1, KLMR_ltcmgr_reset(s)) << KLMR_buf_get(s->error);
  KLMR_spurt_delete(s);
  KLMR_voice_delete(v);
  KLMR_voice_delete(bare);
}

// The manager caches counts and cost function numbers taken from its voice. After a change of
// voice all of these must be read again: per-column weights are indexed by cost function, and a
// number cached as -1 would hide a function that the new voice has.
TEST(LatticeReset, VoiceChangeReReadsOffsetsAndSizes) {
  LtcVoiceOptions a, b;
  b.rules = true;  // three more cost functions and parameters
  KLMR_voice *va = ltc_test_voice(a), *vb = ltc_test_voice(b);
  KLMR_spurt *s = KLMR_spurt_new(va);
  EXPECT_EQ(-1, s->ltcmgr->cf_tgtf0p1x);
  ASSERT_EQ(1, KLMR_spurt_reset_voice(s, vb));
  EXPECT_EQ(vb->cfmgr->no_cfs, s->ltcmgr->no_cfs);
  EXPECT_EQ(vb->cfmgr->no_params, s->ltcmgr->no_params);
  EXPECT_NE(-1, s->ltcmgr->cf_tgtf0p1x);
  ltc_test_utt(s, {{1, 2, 3}}, 1);
  // A full search on the new voice shows that the arrays sized from those counts fit as well,
  // which comparing the counts alone would not.
  ltc_test_run(s);
  EXPECT_EQ(KLMR_SPURT_LTC_END, s->status) << KLMR_buf_get(s->error);
  KLMR_spurt_delete(s);
  KLMR_voice_delete(va);
  KLMR_voice_delete(vb);
}

/* A searched lattice moved to a voice without cost model, whose old voice
 * is then freed: nothing of the old voice is left to read, in memory mode
 * and with owned rows from the voice file. */
TEST(LatticeReset, VoiceChangeToAVoiceWithoutCostModelEmptiesTheLattice) {
  // Pass 0 keeps the token rows in memory, where candidates point into the voice. Pass 1 reads
  // them from a file, where the lattice owns its rows and must release them itself.
  for (int file = 0; file < 2; file++) {
    SCOPED_TRACE(file ? "file mode" : "memory mode");
    LtcVoiceOptions opts;
    KLMR_voice *v = ltc_test_voice(opts);
    LtcDiskRows disk;
    if (file) disk = ltc_test_rows_to_disk(v);
    KLMR_spurt *s = KLMR_spurt_new(v);
    ltc_test_utt(s, {{1, 2}, {3}}, 1);
    ltc_test_run(s);
    ASSERT_EQ(KLMR_SPURT_LTC_END, s->status) << KLMR_buf_get(s->error);
    // rows_owned follows the mode. It decides whether dropping the candidates also has to free
    // their rows.
    ASSERT_EQ(file, s->ltcmgr->rows_owned);
    KLMR_voice *bare = tess_cost_voice(2);  // no cost model
    // Unlike a new spurt on such a voice, which gets no manager, this one keeps the manager it
    // has, emptied.
    ASSERT_EQ(1, KLMR_spurt_reset_voice(s, bare));
    ltc_test_restore(v, disk);
    // The old voice goes while the spurt lives on, so a pointer left in the manager would from
    // here on point at freed memory. The spurt must have moved to the other voice before this.
    KLMR_voice_delete(v);
    ASSERT_NE(nullptr, s->ltcmgr);
    EXPECT_EQ(0, s->ltcmgr->no_ltc);
    EXPECT_EQ(0, s->ltcmgr->no_slots);
    EXPECT_EQ(0, s->ltcmgr->no_save);
    EXPECT_EQ(0, s->ltcmgr->rows_owned);
    EXPECT_EQ(nullptr, KLMR_ltcmgr_get_ltc(s, 0));
    EXPECT_EQ(nullptr, KLMR_ltcmgr_nominee(KLMR_ltcmgr_get_ltc(s, 0)));
    EXPECT_EQ(std::string("diphone next_best tkidx sptid srcs srcm srce vce_p1 vce_p2 tgt_cost cum_cost "
                          "no_slots pipebreak p1_word\n"),
              TEMP_lattice_result(s));
    // Runs over the allocated capacity and not over the counts in use. Those are 0 by now and
    // would make the loop look at nothing, while a stale row could still sit in an unused entry.
    for (int i = 0; i < s->ltcmgr->ltc_cap; i++) ASSERT_EQ(nullptr, s->ltcmgr->ltc[i].nominee.row) << i;
    for (int j = 0; j < s->ltcmgr->slot_cap; j++) ASSERT_EQ(nullptr, s->ltcmgr->slots[j].row) << j;
    /* The voice's offsets, not the old ones: it has no "srcm". */
    EXPECT_EQ(0, s->ltcmgr->src_ok);
    /* Back on a voice with a cost model, the lattice works again. */
    KLMR_voice *w = ltc_test_voice(opts);
    ASSERT_EQ(1, KLMR_spurt_reset_voice(s, w));
    ltc_test_utt(s, {{1, 2}}, 1);
    ltc_test_run(s);
    EXPECT_EQ(KLMR_SPURT_LTC_END, s->status) << KLMR_buf_get(s->error);
    EXPECT_EQ(3, s->ltcmgr->no_ltc);
    KLMR_spurt_delete(s);
    KLMR_voice_delete(w);
    KLMR_voice_delete(bare);
  }
}

// All columns take their candidates from one shared array, and each column holds a pointer into
// it. Growing the array can move it, so the pointers of columns already served have to be set
// again.
TEST(LatticePool, GrowthAndRePointing) {
  Lattice l(0);
  ltc_test_utt(l.s, {{1, 2, 3}}, 1);
  ASSERT_EQ(1, KLMR_ltcmgr_reset(l.s));
  KLMR_ltcmgr *m = l.m();
  EXPECT_EQ(1000, m->slot_cap);
  ASSERT_EQ(1, KLMR_ltcmgr_allocate_slots(m, 0, 800));
  // A mark in column 0's part, to show that growing keeps the contents.
  m->slots[5].tkid = 77;
  // 800 + 1500 = 2300 entries do not fit into 1000, so this call has to enlarge the pool after
  // column 0 already holds a pointer into it.
  ASSERT_EQ(1, KLMR_ltcmgr_allocate_slots(m, 1, 1500));
  EXPECT_EQ(2300, m->slot_cap);
  EXPECT_EQ(2300, m->no_slots);
  EXPECT_EQ(m->slots, l.col(0)->slots);
  EXPECT_EQ(77, l.col(0)->slots[5].tkid);
  // Columns lie one after another in the order of their allocation: column 1 starts right behind
  // the 800 entries of column 0.
  EXPECT_EQ(m->slots + 800, l.col(1)->slots);
  EXPECT_EQ(1500, l.col(1)->no_slots);
  // Three phones make columns 0 to 3, so 4 and -1 are both out of range and nothing is allocated.
  EXPECT_EQ(0, KLMR_ltcmgr_allocate_slots(m, 4, 1));
  EXPECT_EQ(0, KLMR_ltcmgr_allocate_slots(m, -1, 1));
  // This brings the pool to 2300 + 3000 = 5300 entries in use. Emptying it cuts the capacity to
  // 4000, so one very large utterance does not hold its memory for good.
  ASSERT_EQ(1, KLMR_ltcmgr_allocate_slots(m, 2, 3000));
  KLMR_ltcmgr_reset_slots(m);
  EXPECT_EQ(4000, m->slot_cap);
  EXPECT_EQ(0, m->no_slots);
}

TEST(LatticeTkid, ForcedIdsLoadOneCandidate) {
  Lattice l(0, 5, 3);  // three tokens per type
  // The list is matched with y's four phones in turn. The dash keeps the place of the second one
  // without forcing anything there, so that column stays at -1.
  ltc_test_utt(l.s, {{1}, {2, 3, 4, 1}}, 1, "<spurt >x <usel tkid=\"2 - 7 0\">y</usel></spurt>");
  ASSERT_EQ(1, KLMR_ltcmgr_reset(l.s));
  ASSERT_EQ(1, KLMR_ltcmgr_set_tkid(l.s));
  /* y's first phone is phone 1: columns 1.. get 2, unchanged, 7 (past the
   * type's three tokens), 0. */
  std::vector<int> ids;
  for (int t = 0; t < l.m()->no_ltc; t++) ids.push_back(l.col(t)->tkid);
  EXPECT_EQ((std::vector<int>{-1, 2, -1, 7, 0, -1}), ids);
  // set_tkid only notes the ids. The rules step reads them when it loads the candidates, so the
  // ids must be set after the reset, which puts them to -1, and before the rules.
  for (int t = 0; t < l.m()->no_ltc; t++) {
    KLMR_ltcmgr_rules(l.s, t);
    KLMR_prnmgr_symprn(l.s, t);
  }
  EXPECT_EQ(1, l.col(1)->no_slots);
  EXPECT_EQ(2, l.col(1)->slots[0].tkid);
  // The one candidate loaded must be token 2 itself and not merely carry its number, hence the
  // comparison of row addresses.
  EXPECT_EQ(l.v->tk_rows + KLMR_voice_tknsidx_nb(l.v, l.col(1)->phone, l.col(1)->state, 2, nullptr),
            l.col(1)->slots[0].row);
  EXPECT_EQ(3, l.col(3)->no_slots);
  // Id 0 is a real token and forces it; only negative ids mean that none was given.
  EXPECT_EQ(1, l.col(4)->no_slots);
}

/* A forced id not below the type's candidate count forces nothing: the
 * column loads every candidate and keeps them through pruning.  A negative
 * id is no id at all: the column is pruned as if none was given. */
TEST(LatticeTkid, IdsPastTheCandidatesKeepEveryCandidate) {
  LtcVoiceOptions opts;
  opts.tokens_of_type = 130;
  opts.symbolic = true;  // tokens that differ symbolically can be pruned
  opts.seed = 3;
  KLMR_voice *v = ltc_test_voice(opts);
  KLMR_spurt *s = KLMR_spurt_new(v);
  // Returns, for each column, the ids that are left after the rules and the symbolic pruning. Both
  // calls below share the voice and the phones, so a difference between their results comes from
  // the tkid list alone.
  auto prune_all = [&](const char *xml) {
    std::vector<std::vector<int>> kept;
    ltc_test_utt(s, {{1}, {2, 3, 4, 1}}, 1, xml);
    EXPECT_EQ(1, KLMR_ltcmgr_reset(s)) << KLMR_buf_get(s->error);
    KLMR_ltcmgr_set_tkid(s);
    for (int t = 0; t < s->ltcmgr->no_ltc; t++) {
      EXPECT_EQ(1, KLMR_ltcmgr_rules(s, t));
      EXPECT_EQ(1, KLMR_prnmgr_symprn(s, t));
      KLMR_ltc *c = KLMR_ltcmgr_get_ltc(s, t);
      std::vector<int> ids;
      for (int j = 0; j < c->no_slots; j++)
        if (!c->slots[j].pruned) ids.push_back(c->slots[j].tkid);
      kept.push_back(ids);
    }
    return kept;
  };
  std::vector<std::vector<int>> plain = prune_all("<spurt >x <usel>y</usel></spurt>");
  // Column 1 gets 130, the first number past the ids 0 to 129; column 2 gets a negative id, column
  // 3 a valid one, and column 4 one far past the end.
  std::vector<std::vector<int>> forced =
      prune_all("<spurt >x <usel tkid=\"130 -4 5 9999\">y</usel></spurt>");
  ASSERT_EQ(6u, forced.size());
  std::vector<int> every(130);
  for (int j = 0; j < 130; j++) every[j] = j;
  // Without this check the test could pass for nothing: if pruning removed no candidate here,
  // keeping every one would look the same as the plain run.
  for (int t : {1, 2, 4}) ASSERT_LT(plain[t].size(), 130u) << t;  // pruning does cut these columns
  EXPECT_EQ(every, forced[1]);
  EXPECT_EQ(plain[2], forced[2]);
  EXPECT_EQ(std::vector<int>{5}, forced[3]);
  EXPECT_EQ(every, forced[4]);
  // Column 5 lies past the end of the list and must come out as in the plain run.
  EXPECT_EQ(plain[5], forced[5]);
  KLMR_spurt_delete(s);
  KLMR_voice_delete(v);
}

TEST(LatticeTkid, HalfPhoneIdsStartAtTheWordsFirstHalf) {
  Lattice l(2, 5, 3);
  // Two phones make 2 * 2 + 2 = 6 columns, 0 to 5. The five ids are laid out from column 3 on,
  // past the end of the word: the third lands on column 5 and the last two find no column and are
  // dropped.
  ltc_test_utt(l.s, {{1}, {2}}, 1, "<spurt >x <usel tkid=\"1 2 0 1 2\">y</usel></spurt>");
  ASSERT_EQ(1, KLMR_ltcmgr_reset(l.s));
  KLMR_ltcmgr_set_tkid(l.s);
  /* y's phone is phone 1: its halves are columns 3 and 4; the list runs to column 5, the last. */
  std::vector<int> ids;
  for (int t = 0; t < l.m()->no_ltc; t++) ids.push_back(l.col(t)->tkid);
  EXPECT_EQ((std::vector<int>{-1, -1, -1, 1, 2, 0}), ids);
}

// Phone ids count from 1 here and the table from 0, hence pid - 1; phone 0 has no entry and must
// not be passed in.
float set_phone_tij(KLMR_voice *v, int pid, float x) { return v->cfmgr->tij[pid - 1] = x; }

// One call plans one window of pipe_window columns from the given column on. It marks the window's
// columns -1 and then sets at most one to 1, the break, at the phone with the lowest tij. Columns
// that no window has covered keep 0.
TEST(LatticePipe, BreakAtTheLatestTieBeforeTheMiddle) {
  Lattice l(0);
  std::vector<std::vector<int>> words;
  for (int i = 0; i < 30; i++) words.push_back({3});
  ltc_test_utt(l.s, words, 1);
  set_phone_tij(l.v, 3, 0.9f);
  set_phone_tij(l.v, 1, 0.5f);
  set_phone_tij(l.v, 2, 0.2f);
  l.s->phones[12].pidx = 1;
  for (int y = 13; y <= 15; y++) l.s->phones[y].pidx = 2;
  ASSERT_EQ(1, KLMR_ltcmgr_reset(l.s));
  KLMR_vtbctrl *vc = KLMR_ltcmgr_vtbctrl(l.s);
  vc->pipe = 1;
  vc->pipe_offset = 2;
  vc->pipe_window = 6;
  // The window is 10 to 15. Phone 12 has 0.5 and phones 13 to 15 tie at 0.2: 13 is the first
  // minimum, 14 ties and takes over, and 15 ties too but lies past the middle, so the break stays
  // at 14.
  KLMR_ltcmgr_set_pipe_break(l.s, 10);
  for (int t = 10; t <= 15; t++) EXPECT_EQ(t == 14 ? 1 : -1, l.col(t)->pipe) << t;
  EXPECT_EQ(0, l.col(9)->pipe);
  EXPECT_EQ(0, l.col(16)->pipe);
  EXPECT_EQ(1, KLMR_ltcmgr_pipe(l.col(14)));
  // The accessor answers 1 for a break only; a planned column without one, stored as -1, reads as
  // 0 and not as true.
  EXPECT_EQ(0, KLMR_ltcmgr_pipe(l.col(13)));
  /* Minimum first met after the middle: its first occurrence. */
  for (int y = 12; y <= 14; y++) l.s->phones[y].pidx = 3;
  l.s->phones[15].pidx = 2;
  // The phones were changed without a new reset. Planning reads them at the time of the call and
  // overwrites the earlier marks, so column 14 no longer holds the break.
  KLMR_ltcmgr_set_pipe_break(l.s, 10);
  EXPECT_EQ(1, l.col(15)->pipe);
  /* Planning within the last window clears and plans nothing. */
  KLMR_ltcmgr_set_pipe_break(l.s, 26);
  // Columns 26 to 30 are all that is left, fewer than the window's six, so they are marked as
  // planned and get no break.
  for (int t = 26; t < 31; t++) EXPECT_EQ(-1, l.col(t)->pipe);
  /* An offset not below the window plans nothing. */
  vc->pipe_offset = 6;
  KLMR_ltcmgr_set_pipe_break(l.s, 0);
  for (int t = 0; t < 6; t++) EXPECT_EQ(-1, l.col(t)->pipe);
  // The break planned at column 15 still stands, as a call touches only its own window. The test
  // for a 1 is therefore limited to columns below 12.
  for (int t = 6; t < 31; t++) EXPECT_NE(1, l.col(t)->pipe == 1 && t < 12 ? 1 : 0);
}

// Each column moves through EMPTY, RULES, PRN, TGT, JOIN and NOMINEE, and each step accepts only
// the state that the one before it leaves. The test calls the steps too early, out of range and
// twice.
TEST(LatticeSteps, RefusalsAndTheirMessages) {
  Lattice l(0);
  ltc_test_utt(l.s, {{1, 2}}, 1);
  // Pairs a step with the exact message it must leave, so that one loop can check them all.
  struct Case {
    std::function<int()> step;
    const char *msg;
  };
  KLMR_spurt *s = l.s;
  std::vector<Case> before = {
      {[&] { return KLMR_ltcmgr_rules(s, 0); }, "RULES: spurt status error, expects KLMR_SPURT_LTC_START\n"},
      {[&] { return KLMR_prnmgr_symprn(s, 0); }, "PRUNE: spurt status error, expects KLMR_SPURT_LTC_START\n"},
      {[&] { return KLMR_ltcmgr_calc_tgt(s, 0); }, "TGT: spurt status error, expects KLMR_SPURT_LTC_START\n"},
      {[&] { return KLMR_ltcmgr_calc_join(s, 1); }, "JOIN: spurt status error, expects KLMR_SPURT_LTC_START\n"},
      {[&] { return KLMR_ltcmgr_set_nominees(s, 1); }, "NOMINEE: spurt status error, expects KLMR_SPURT_LTC_START\n"},
  };
  for (auto &c : before) {
    KLMR_buf_clear(s->error);
    // Cleared for each case, since the value would otherwise be left at 1 by the case before and
    // prove nothing.
    s->error_type = 0;
    EXPECT_EQ(0, c.step());
    EXPECT_EQ(c.msg, l.err());
    EXPECT_EQ(1, s->error_type);
  }
  ASSERT_EQ(1, KLMR_ltcmgr_reset(s));
  // Two phones make columns 0 to 2, so 3 and -1 are out of range. The join refuses 0 as well,
  // because column 0 has no left neighbour to join to.
  std::vector<Case> after = {
      {[&] { return KLMR_ltcmgr_rules(s, 3); }, "RULES: lattice error, invalid timestep\n"},
      {[&] { return KLMR_prnmgr_symprn(s, -1); }, "PRUNE: lattice error, invalid timestep\n"},
      {[&] { return KLMR_ltcmgr_calc_join(s, 0); }, "JOIN: lattice error, invalid timestep\n"},
      {[&] { return KLMR_prnmgr_symprn(s, 0); }, "PRUNE: lattice status error, expect KLMR_LTC_STATUS_RULES\n"},
      {[&] { return KLMR_ltcmgr_calc_tgt(s, 0); }, "TGT: lattice status error, expect KLMR_LTC_STATUS_PRN\n"},
      {[&] { return KLMR_ltcmgr_calc_join(s, 1); }, "JOIN: lattice status error, expect KLMR_LTC_STATUS_TGT\n"},
      {[&] { return KLMR_ltcmgr_set_nominees(s, 0); }, "NOMINEE: lattice status error, expect KLMR_LTC_STATUS_JOIN\n"},
      {[&] { return KLMR_ltcmgr_set_nominees(s, 2); }, "NOMINEE: lattice status error, expect KLMR_LTC_STATUS_JOIN\n"},
  };
  for (auto &c : after) {
    KLMR_buf_clear(s->error);
    s->error_type = 0;
    EXPECT_EQ(0, c.step());
    EXPECT_EQ(c.msg, l.err());
    EXPECT_EQ(1, s->error_type);
  }
  EXPECT_EQ(1, KLMR_ltcmgr_rules(s, 0));
  KLMR_buf_clear(s->error);
  // The first call moved column 0 on from EMPTY, so a repeat is refused and cannot load the
  // candidates a second time.
  EXPECT_EQ(0, KLMR_ltcmgr_rules(s, 0));
  EXPECT_EQ("RULES: lattice status error, expect KLMR_LTC_STATUS_EMPTY\n", l.err());
  /* Column 1 ready, column 0 not: the join is refused for column 0's state. */
  KLMR_ltcmgr_rules(s, 1);
  KLMR_prnmgr_symprn(s, 1);
  KLMR_ltcmgr_calc_tgt(s, 1);
  KLMR_buf_clear(s->error);
  EXPECT_EQ(0, KLMR_ltcmgr_calc_join(s, 1));
  EXPECT_EQ("JOIN: lattice status error, expect KLMR_LTC_STATUS_TGT\n", l.err());
}

// The shortest lattice with a join: phone 2 gives the columns (0, 2) and (2, 0). Column 1 is the
// last one, so its nominee step has to settle both columns at once.
TEST(LatticeSearch, OnePhoneDiphoneUtteranceFixesBothColumns) {
  Lattice l(0);
  ltc_test_utt(l.s, {{2}}, 1);
  ltc_test_run(l.s);
  EXPECT_EQ(KLMR_SPURT_LTC_END, l.s->status);
  ASSERT_EQ(2, l.m()->no_ltc);
  for (int t = 0; t < 2; t++) {
    EXPECT_EQ(KLMR_LTC_STATUS_NOMINEE, l.col(t)->status);
    EXPECT_NE(nullptr, l.col(t)->nominee.row);
  }
}

// The join step refuses column 0, so a lattice of one column reaches its end without any join and
// its nominee has to come from the target costs alone.
TEST(LatticeSearch, OneColumnLatticeIsFixed) {
  Lattice l(0);
  ltc_test_utt(l.s, {}, 1);
  l.s->no_units = 1;  // an utterance without phones keeps its column 0
  ltc_test_run(l.s);
  ASSERT_EQ(1, l.m()->no_ltc);
  EXPECT_EQ(KLMR_SPURT_LTC_END, l.s->status) << l.err();
  EXPECT_EQ(KLMR_LTC_STATUS_NOMINEE, l.col(0)->status);
  EXPECT_NE(nullptr, l.col(0)->nominee.row);
}

/* A random utterance searched on a voice some of whose unit types have no
 * token at all, so that columns without candidates occur; control sets
 * the search's control block first. */
struct SparseSearch {
  KLMR_voice *v = nullptr;
  KLMR_spurt *s = nullptr;
  // The whole search is over when the constructor returns, so a test reads only finished results.
  // One seed drives the voice, the words and the utterance, which makes a failing seed repeatable.
  // min_tokens 0 is what lets a unit type come out empty.
  SparseSearch(unsigned seed, int max_tokens, const std::function<void(KLMR_vtbctrl *)> &control) {
    LtcVoiceOptions opts;
    opts.min_tokens = 0;
    opts.max_tokens = max_tokens;
    opts.seed = seed;
    v = ltc_test_voice(opts);
    s = KLMR_spurt_new(v);
    std::mt19937 rng(seed);
    ltc_test_utt(s, ltc_test_words(rng, 8), seed);
    control(KLMR_ltcmgr_vtbctrl(s));
    ltc_test_run(s);
  }
  ~SparseSearch() {
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);
  }
};

TEST(LatticeSearch, ColumnsWithoutCandidatesEndAndRestartThePath) {
  for (unsigned seed = 1; seed <= 30; seed++) {
    // Odd seeds run with save_slots on and even ones with it off, so both settings meet empty
    // columns.
    SparseSearch run(seed, 2, [&](KLMR_vtbctrl *vc) { vc->save_slots = seed % 2; });
    KLMR_voice *v = run.v;
    KLMR_spurt *s = run.s;
    ASSERT_EQ(KLMR_SPURT_LTC_END, s->status) << KLMR_buf_get(s->error);
    KLMR_ltcmgr *m = s->ltcmgr;
    for (int t = 0; t < m->no_ltc; t++) {
      KLMR_ltc *c = &m->ltc[t];
      int k = KLMR_voice_no_tkns_nb(v, c->phone, c->state);
      EXPECT_EQ(KLMR_LTC_STATUS_NOMINEE, c->status) << seed << " " << t;
      // A column without candidates is still marked as fixed, or the search could not reach its
      // end. Readers must therefore test nominee.row and not rely on the status; nominee_idx is -1
      // then.
      if (k == 0) {
        EXPECT_EQ(nullptr, c->nominee.row);
        EXPECT_EQ(-1, c->nominee_idx);
      } else {
        ASSERT_NE(nullptr, c->nominee.row) << seed << " " << t;
        EXPECT_GE(c->nominee.tkid, 0);
        // The id counts through the type's whole candidate list, from 0 to k - 1, and the voice
        // maps it back to a row.
        EXPECT_LT(c->nominee.tkid, k);
        EXPECT_EQ(v->tk_rows + KLMR_voice_tknsidx_nb(v, c->phone, c->state, c->nominee.tkid, nullptr),
                  c->nominee.row);
        /* A column right after an empty one starts afresh: cost = its target cost. */
        if (t > 0 && m->ltc[t - 1].nominee.row == nullptr) {
          // With no candidate on the left there is no path to carry on and no join to pay for.
          EXPECT_FLOAT_EQ(c->nominee.tgt_cost, c->nominee.cum_cost);
        }
      }
    }
  }
}

// Exclusion must also hold where a path starts again. No join is computed after an empty column,
// so a check made only while joining would let the excluded source back in there.
TEST(LatticeSearch, ExcludedSourceCannotRestartThePath) {
  int refused = 0;
  for (unsigned seed = 1; seed <= 30; seed++) {
    SparseSearch run(seed, 3, [](KLMR_vtbctrl *vc) { strcpy(vc->excluded, "s1"); });
    KLMR_spurt *s = run.s;
    ASSERT_EQ(KLMR_SPURT_LTC_END, s->status) << KLMR_buf_get(s->error);
    KLMR_feat *spt = KLMR_feat_featstr(run.v, "sptid", 5);
    KLMR_ltcmgr *m = s->ltcmgr;
    for (int t = 1; t < m->no_ltc; t++) {
      // Looks only at columns whose left neighbour is empty; the others have join costs in their
      // sum.
      if (m->ltc[t - 1].no_slots > 0) continue;
      const KLMR_ltc *c = &m->ltc[t];
      for (int j = 0; j < c->no_slots; j++) {
        bool from = !strcmp("s1", KLMR_feat_int2ext_dict(spt, c->slots[j].row[spt->offset]));
        // The comparison is exact because the cost is either the fixed 1e9 or the target cost as
        // it stands, with nothing added.
        EXPECT_EQ(from ? 1e9f : c->slots[j].tgt_cost, c->slots[j].cum_cost) << seed << " " << t;
        refused += from;
      }
    }
  }
  // Makes sure that the 30 seeds really produced candidates of the excluded source in such
  // columns; otherwise the loop could pass without testing the refusal.
  EXPECT_GT(refused, 0);
}

TEST(LatticeSearch, ResultTableStopsAtTheFirstUnfixedColumn) {
  Lattice l(0);
  ltc_test_utt(l.s, {{1, 2, 3}, {4, 1, 2}}, 1);
  ltc_test_run(l.s);
  ASSERT_EQ(KLMR_SPURT_LTC_END, l.s->status);
  // Six phones give columns 0 to 6. With column 5 taken back to JOIN the table must end after
  // column 4, although column 6 is still fixed: a header and five rows, six lines in all.
  l.col(5)->status = KLMR_LTC_STATUS_JOIN;
  std::string table = TEMP_lattice_result(l.s);
  std::vector<std::string> lines;
  size_t a = 0;
  for (size_t b; (b = table.find('\n', a)) != std::string::npos; a = b + 1) lines.push_back(table.substr(a, b - a));
  ASSERT_EQ(6u, lines.size());
  EXPECT_EQ("diphone next_best tkidx sptid srcs srcm srce vce_p1 vce_p2 tgt_cost cum_cost no_slots pipebreak p1_word",
            lines[0]);
  // Phone 0 is written as a dash. It belongs to no word either, so the last field of this row is a
  // dash too, while column 1 starts with a phone of a word.
  EXPECT_EQ(0u, lines[1].find("-_a 0 "));
  EXPECT_EQ(lines[1].size() - 2, lines[1].rfind(" -"));
  EXPECT_EQ(0u, lines[2].find("a_b 0 "));
  EXPECT_EQ(lines[2].size() - 2, lines[2].rfind(" w"));
  char spt[8];
  KLMR_ltc_slot *x = &l.col(1)->nominee;
  KLMR_feat *f = KLMR_feat_featstr(l.v, "sptid", 5);
  // The blanks on both sides make the search match a whole field and not part of another one. With
  // them and the closing NUL, eight bytes leave room for a name of five characters.
  snprintf(spt, sizeof spt, " %s ", KLMR_feat_int2ext_dict(f, x->row[f->offset]));
  EXPECT_NE(std::string::npos, lines[2].find(spt));
}

// A read with a null object or an index out of range gives a neutral value: null for pointers, 0
// for counts and -1 for ids. Callers can chain the calls without checking each one.
TEST(LatticeAccessors, NullTolerantReads) {
  Lattice l(0, 3, 2);
  EXPECT_EQ(nullptr, KLMR_ltcmgr_get_ltc(nullptr, 0));
  EXPECT_EQ(nullptr, KLMR_ltcmgr_nominee(nullptr));
  EXPECT_EQ(nullptr, KLMR_ltcmgr_slot(nullptr, 0));
  EXPECT_EQ(nullptr, KLMR_ltcmgr_int_weights(nullptr));
  EXPECT_EQ(nullptr, KLMR_ltcmgr_cf_param(nullptr));
  EXPECT_EQ(nullptr, KLMR_ltcmgr_vtbctrl(nullptr));
  EXPECT_EQ(0, KLMR_ltcmgr_no_slots(nullptr));
  EXPECT_EQ(-1, KLMR_ltcmgr_slot_tkid(nullptr, 0));
  ltc_test_utt(l.s, {{1, 2}}, 1);
  ltc_test_run(l.s);
  EXPECT_EQ(nullptr, KLMR_ltcmgr_get_ltc(l.s, 3));
  KLMR_ltc *c = l.col(1);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(2, KLMR_ltcmgr_no_slots(c));
  EXPECT_EQ(&c->slots[1], KLMR_ltcmgr_slot(c, 1));
  EXPECT_EQ(nullptr, KLMR_ltcmgr_slot(c, 2));
  EXPECT_EQ(c->slots[1].tkid, KLMR_ltcmgr_slot_tkid(c, 1));
  EXPECT_EQ(-1, KLMR_ltcmgr_slot_tkid(c, 2));
  EXPECT_EQ(c->nominee.tkid, KLMR_ltcmgr_nominee_tkid(c, 0));
  EXPECT_EQ(-1, KLMR_ltcmgr_nominee_tkid(c, 5));
  EXPECT_EQ(0, KLMR_ltcmgr_nb(l.v, c));
  EXPECT_EQ(c->weights, KLMR_ltcmgr_int_weights(c));
  EXPECT_EQ(&l.m()->vtb, KLMR_ltcmgr_vtbctrl(l.s));
  /* prune_out never takes a column's last unpruned candidate. */
  EXPECT_EQ(1, KLMR_ltcmgr_prune_out(l.s, 1, 0));
  // With two candidates, the first call leaves only candidate 1. Taking 0 again, taking the last
  // one and taking the missing index 2 are all refused, and none of them raises no_pruned.
  EXPECT_EQ(0, KLMR_ltcmgr_prune_out(l.s, 1, 0));
  EXPECT_EQ(0, KLMR_ltcmgr_prune_out(l.s, 1, 1));
  EXPECT_EQ(0, KLMR_ltcmgr_prune_out(l.s, 1, 2));
  EXPECT_EQ(1, c->no_pruned);
}

// The combined call for a column must give the same features as the token part and the spurt part
// filled in one after the other, whether the rows are in memory or come from a file.
TEST(LatticeFeatures, NomineeTokenRowReadsInBothModes) {
  for (int file = 0; file < 2; file++) {
    LtcVoiceOptions opts;
    opts.seed = 9;
    KLMR_voice *v = ltc_test_voice(opts);
    LtcDiskRows disk;
    if (file) disk = ltc_test_rows_to_disk(v);
    KLMR_spurt *s = KLMR_spurt_new(v);
    ltc_test_utt(s, {{1, 2}, {3}}, 2);
    KLMR_ltcmgr_vtbctrl(s)->save_slots = 1;
    ltc_test_run(s);
    ASSERT_EQ(KLMR_SPURT_LTC_END, s->status) << KLMR_buf_get(s->error);
    const int width = KLMR_featmgr_width(v);
    std::vector<int32_t> copy(width);
    KLMR_diag *got = KLMR_diag_new(width), *want = KLMR_diag_new(width);
    for (int u = 0; u < s->ltcmgr->no_ltc; u++) {
      // Both buffers start equal, so a feature that neither side writes compares as equal and does
      // not show leftovers from the column before.
      KLMR_diag_clear(got, width);
      KLMR_diag_clear(want, width);
      KLMR_featmgr_spurt_tk_ext(s, u, got);
      KLMR_ltc *c = KLMR_ltcmgr_get_ltc(s, u);
      memcpy(copy.data(), c->nominee.row, sizeof(int32_t) * width);
      KLMR_featmgr_tk_ext(v, copy.data(), want);
      KLMR_featmgr_spurt_ext(s, u, want);
      for (int k = 0; k < width; k++) {
        EXPECT_EQ(want[k].ival, got[k].ival) << u << " " << k;
        EXPECT_EQ(want[k].fval, got[k].fval) << u << " " << k;
      }
      EXPECT_EQ(copy[0], c->phone);  // p1 of the token row is the column's phone
    }
    KLMR_diag_delete(got);
    KLMR_diag_delete(want);
    KLMR_spurt_delete(s);
    ltc_test_restore(v, disk);
    KLMR_voice_delete(v);
  }
}

}  // namespace

namespace {

/* Candidates of a column loaded through the voice's next-best links: the
 * type's own tokens, then the listed types' tokens, rows run by run. */
void expect_candidates_follow_the_voice(KLMR_spurt *s, int t) {
  KLMR_voice *v = s->voice;
  KLMR_ltc *c = KLMR_ltcmgr_get_ltc(s, t);
  const int width = KLMR_featmgr_width(v);
  int k = KLMR_voice_no_tkns_nb(v, c->phone, c->state);
  // k counts the borrowed tokens along with the type's own, so a short list would show here at
  // once.
  ASSERT_EQ(k, c->no_slots);
  /* The join into the next column reorders the candidates by cost. */
  std::vector<int> seen(k, 0);
  for (int j = 0; j < k; j++) {
    int id = c->slots[j].tkid;
    ASSERT_GE(id, 0);
    ASSERT_LT(id, k);
    // Counting the ids and expecting exactly one of each proves that the slots are a reordering of
    // 0 to k - 1, with no candidate lost or loaded twice.
    seen[id]++;
    int off = KLMR_voice_tknsidx_nb(v, c->phone, c->state, id, nullptr);
    // The offset counts integers, not rows, so dividing by the row width gives the row number that
    // gidx holds.
    EXPECT_EQ(off / width, c->slots[j].gidx) << j;
    // Compares contents and not addresses, because in file mode the lattice holds rows of its own.
    EXPECT_EQ(0, memcmp(v->tk_rows + off, c->slots[j].row, sizeof(int32_t) * width)) << j;
  }
  EXPECT_EQ(std::vector<int>(k, 1), seen);
}

TEST(LatticeNextBest, SoftListsLoadEveryListedType) {
  for (int file = 0; file < 2; file++) {
    LtcVoiceOptions opts;
    opts.min_tokens = 1;
    opts.max_tokens = 3;
    opts.empty_row = 2;
    opts.seed = 4;
    KLMR_voice *v = ltc_test_voice(opts);
    // The order matters: the number of links per type has to be known before the link table is set
    // up, and the links are filled in last.
    ASSERT_EQ(1, KLMR_voice_softnb_setup_no_nb(v));
    ASSERT_EQ(1, KLMR_voice_softnb_set_no_nb(v, 2, 3, 2));  // type (b, c) borrows two types
    ASSERT_EQ(1, KLMR_voice_softnb_setup_nb(v));
    ASSERT_EQ(1, KLMR_voice_softnb_set(v, 2, 3, 1, 3, 0));
    ASSERT_EQ(1, KLMR_voice_softnb_set(v, 2, 3, 4, 3, 1));
    int k = KLMR_voice_no_tkns_nb(v, 2, 3);
    // Type (2, 3) has no tokens of its own, so its candidates are exactly those of (1, 3) followed
    // by those of (4, 3). If these had 2 and 3 tokens, ids 0 and 1 would be the first type's and 2
    // to 4 the second's.
    ASSERT_EQ(KLMR_voice_no_tkns(v, 1, 3) + KLMR_voice_no_tkns(v, 4, 3), k);
    // Kept because file mode takes the pointer out of the voice, while the comparison further down
    // needs the rows in memory.
    int32_t *rows = v->tk_rows;
    LtcDiskRows disk;
    if (file) disk = ltc_test_rows_to_disk(v);
    KLMR_spurt *s = KLMR_spurt_new(v);
    ltc_test_utt(s, {{2, 3}}, 1);
    ltc_test_run(s);
    ASSERT_EQ(KLMR_SPURT_LTC_END, s->status) << KLMR_buf_get(s->error);
    v->tk_rows = rows;  // the comparison reads the voice's rows in both modes
    /* Column 1 joins phones b and c. */
    expect_candidates_follow_the_voice(s, 1);
    KLMR_ltc *c = KLMR_ltcmgr_get_ltc(s, 1);
    EXPECT_EQ(KLMR_voice_tk_isnb(v, 2, 3, c->nominee.tkid), KLMR_ltcmgr_nb(v, c));
    EXPECT_NE(0, KLMR_ltcmgr_nb(v, c));  // every candidate is borrowed
    // Back to the state that the search ran in, before the spurt is deleted and the helper
    // restores the voice.
    if (file) v->tk_rows = nullptr;
    KLMR_spurt_delete(s);
    ltc_test_restore(v, disk);
    KLMR_voice_delete(v);
  }
}

// With a hard link the column keeps the phone and state of the utterance, (2, 3), while utype
// names the type that supplies the tokens, (1, 3). Code that needs the spoken pair must not work
// it out from utype.
TEST(LatticeNextBest, HardLinkNamesTheUnitType) {
  LtcVoiceOptions opts;
  opts.empty_row = 2;
  KLMR_voice *v = ltc_test_voice(opts);
  ASSERT_EQ(1, KLMR_voice_set_nextbest(v, 2, 3, 1, 3));
  KLMR_spurt *s = KLMR_spurt_new(v);
  ltc_test_utt(s, {{2, 3}}, 1);
  ltc_test_run(s);
  ASSERT_EQ(KLMR_SPURT_LTC_END, s->status) << KLMR_buf_get(s->error);
  KLMR_ltc *c = KLMR_ltcmgr_get_ltc(s, 1);
  EXPECT_EQ(2, c->phone);
  EXPECT_EQ(3, c->state);
  EXPECT_EQ(1 * KLMR_voice_no_sunits(v) + 3, c->utype);
  expect_candidates_follow_the_voice(s, 1);
  KLMR_spurt_delete(s);
  KLMR_voice_delete(v);
}

}  // namespace

namespace {

/* Runs columns 0..t up to the join of t (no nominee steps). */
void prepare_to_join(KLMR_spurt *s, int t) {
  ASSERT_EQ(1, KLMR_ltcmgr_reset(s)) << KLMR_buf_get(s->error);
  for (int i = 0; i <= t; i++) {
    KLMR_ltcmgr_rules(s, i);
    KLMR_prnmgr_symprn(s, i);
    KLMR_ltcmgr_calc_tgt(s, i);
    // Column 0 stops after its target costs. Each later column is joined to its left neighbour,
    // which has been through its own steps by then.
    if (i > 0) KLMR_ltcmgr_calc_join(s, i);
  }
}

TEST(LatticeSearch, ExcludedSourceAndForbiddenNaturalJoins) {
  Lattice l(0, 8, 3);
  ltc_test_utt(l.s, {{1, 2, 3}}, 1);
  int spt = KLMR_feat_featstr(l.v, "sptid", 5)->offset;
  // A first run without exclusion, only to learn the name of a source that column 1 really has.
  prepare_to_join(l.s, 1);
  KLMR_ltc *c = l.col(1);
  const char *id = KLMR_feat_int2ext_dict(KLMR_feat_featstr(l.v, "sptid", 5), c->slots[0].row[spt]);
  /* Again with that source excluded: every candidate from it is a dead end. */
  ltc_test_utt(l.s, {{1, 2, 3}}, 1);
  // The field has 20 bytes; copying at most 19 leaves the last one alone.
  strncpy(KLMR_ltcmgr_vtbctrl(l.s)->excluded, id, 19);
  prepare_to_join(l.s, 1);
  int dead = 0;
  for (int j = 0; j < c->no_slots; j++) {
    bool from = strcmp(KLMR_feat_int2ext_dict(KLMR_feat_featstr(l.v, "sptid", 5), c->slots[j].row[spt]), id) == 0;
    if (from) {
      EXPECT_EQ(1e9f, c->slots[j].cum_cost);
      // A dead end still holds a valid index, 0, as its way back, so tracing a path through it
      // stays in range; only the cost of 1e9 marks it.
      EXPECT_EQ(0, c->slots[j].back);
      dead++;
    } else {
      EXPECT_LT(c->slots[j].cum_cost, 1e9f);
    }
  }
  EXPECT_GE(dead, 1);
  /* Column 0, where the path starts without a join, refuses the source too. */
  KLMR_ltc *c0 = l.col(0);
  int dead0 = 0;
  for (int j = 0; j < c0->no_slots; j++) {
    bool from = strcmp(KLMR_feat_int2ext_dict(KLMR_feat_featstr(l.v, "sptid", 5), c0->slots[j].row[spt]), id) == 0;
    EXPECT_EQ(from ? 1e9f : c0->slots[j].tgt_cost, c0->slots[j].cum_cost) << j;
    dead0 += from;
  }
  // Holds because seed 8 with three tokens per type gives column 0 a candidate from the same
  // source. Another seed may not.
  EXPECT_GE(dead0, 1);
  /* A full excluded string (no NUL in its 20 bytes) is read within its bounds. */
  ltc_test_utt(l.s, {{1, 2, 3}}, 1);
  memset(KLMR_ltcmgr_vtbctrl(l.s)->excluded, 'x', 20);
  prepare_to_join(l.s, 1);
  // No source has such a name, so no candidate may be refused.
  for (int j = 0; j < c->no_slots; j++) EXPECT_LT(c->slots[j].cum_cost, 1e9f);
}

TEST(LatticeSearch, ForbiddenNaturalJoinIsADeadEnd) {
  Lattice l(0, 8, 1);  // one candidate per column
  ltc_test_utt(l.s, {{1, 2}}, 1);
  KLMR_ltcmgr_vtbctrl(l.s)->forbid_natural = 1;
  // The steps are called one by one here, because the rows have to be exchanged after the
  // candidates are loaded and before the costs are computed.
  ASSERT_EQ(1, KLMR_ltcmgr_reset(l.s));
  KLMR_voice *v = l.v;
  int srcs = KLMR_feat_featstr(v, "srcs", 4)->offset, srce = KLMR_feat_featstr(v, "srce", 4)->offset;
  for (int i = 0; i <= 1; i++) {
    KLMR_ltcmgr_rules(l.s, i);
    KLMR_prnmgr_symprn(l.s, i);
  }
  /* Make the only join natural: same source, end meets start. */
  std::vector<int32_t> left(l.col(0)->slots[0].row, l.col(0)->slots[0].row + KLMR_featmgr_width(v));
  std::vector<int32_t> right(l.col(1)->slots[0].row, l.col(1)->slots[0].row + KLMR_featmgr_width(v));
  int spt = KLMR_feat_featstr(v, "sptid", 5)->offset;
  // A join is natural when both candidates come from the same spurt and the left one ends where
  // the right one starts. The changes go into copies, so the voice's own rows stay as they are.
  right[spt] = left[spt];
  right[srcs] = left[srce];
  l.col(0)->slots[0].row = left.data();
  l.col(1)->slots[0].row = right.data();
  KLMR_ltcmgr_calc_tgt(l.s, 0);
  KLMR_ltcmgr_calc_tgt(l.s, 1);
  KLMR_ltcmgr_calc_join(l.s, 1);
  EXPECT_EQ(1e9f, l.col(1)->slots[0].cum_cost);
  EXPECT_EQ(0, l.col(1)->slots[0].back);
  /* Allowed, the natural join costs only the target costs. */
  KLMR_ltcmgr_vtbctrl(l.s)->forbid_natural = 0;
  // The join asks for TGT in both of its columns, so both are set back before it is run a second
  // time.
  l.col(1)->status = KLMR_LTC_STATUS_TGT;
  l.col(0)->status = KLMR_LTC_STATUS_TGT;
  KLMR_ltcmgr_calc_join(l.s, 1);
  EXPECT_FLOAT_EQ(l.col(0)->slots[0].cum_cost + l.col(1)->slots[0].tgt_cost, l.col(1)->slots[0].cum_cost);
  // The two vectors are destroyed before the fixture, so the candidates must not point at their
  // memory when the spurt is deleted.
  l.col(0)->slots[0].row = nullptr;
  l.col(1)->slots[0].row = nullptr;
}

// When all candidates of a column lead back to the same one on its left, later columns cannot
// change the path up to there. Joining column 2 thus settles columns 0 and 1, while column 2 stays
// open, as the utterance has five columns and the choice there still depends on what follows.
TEST(LatticeSearch, ConvergenceFixesUpToThePreviousColumn) {
  Lattice l(0, 8, 1);  // single candidates: every column converges
  ltc_test_utt(l.s, {{1, 2, 3, 4}}, 1);
  prepare_to_join(l.s, 2);
  EXPECT_EQ(1, l.col(1)->convergence);
  EXPECT_EQ(1, KLMR_ltcmgr_set_nominees(l.s, 2));
  EXPECT_EQ(KLMR_LTC_STATUS_NOMINEE, l.col(0)->status);
  EXPECT_EQ(KLMR_LTC_STATUS_NOMINEE, l.col(1)->status);
  EXPECT_EQ(KLMR_LTC_STATUS_JOIN, l.col(2)->status);
  EXPECT_EQ(nullptr, l.col(2)->nominee.row);
  EXPECT_EQ(KLMR_SPURT_LTC_START, l.s->status);
}

TEST(LatticeSearch, EqualCostsInTheLastColumnTakeTheFirst) {
  Lattice l(0, 8, 3);
  ltc_test_utt(l.s, {{1, 2}}, 1);
  prepare_to_join(l.s, 2);
  KLMR_ltc *c = l.col(2);
  for (int j = 0; j < c->no_slots; j++) c->slots[j].cum_cost = 5.0f;
  // In the last column the step returns 0 because the search is over, the same value as for a
  // refusal. The spurt's status, KLMR_SPURT_LTC_END, tells the two apart.
  EXPECT_EQ(0, KLMR_ltcmgr_set_nominees(l.s, 2));
  // On equal costs the lowest index wins, which keeps the result repeatable.
  EXPECT_EQ(0, c->nominee_idx);
  EXPECT_EQ(c->slots[0].tkid, c->nominee.tkid);
  EXPECT_EQ(KLMR_SPURT_LTC_END, l.s->status);
}

TEST(LatticeSearch, VariantTwoReSearchesTwice) {
  /* Two tokens per type: the first re-search takes the other token in each
   * requesting column, the second cannot prune the last one left and keeps it. */
  Lattice l(2, 8, 2);
  ltc_test_utt(l.s, {{1}}, 1, "<spurt ><usel variant=\"2\">y</usel></spurt>");
  ltc_test_run(l.s);
  ASSERT_EQ(KLMR_SPURT_LTC_END, l.s->status) << l.err();
  // The one phone's halves are columns 1 and 2, and both carry the request.
  for (int t = 1; t <= 2; t++) {
    EXPECT_EQ(0, l.col(t)->variant);  // both requests served
    // One and not two: the refused second pruning is not counted, though its request is used up.
    EXPECT_EQ(1, l.col(t)->no_pruned);
  }
}

}  // namespace
