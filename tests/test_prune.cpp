// Symbolic pruning against a sort-based reference.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "src/cost/cf.h"
#include "src/features/features.h"
#include "src/search/lattice.h"
#include "src/search/prune.h"
#include "src/search/rules.h"
#include "support/ltc_fixture.h"

namespace {

// Expected outcome of pruning one column. Token ids count from 0 within the column's phone and
// state, so an id also indexes scores.
struct Ref {
  // Ids in ascending order. The test compares them with the slots element by element, so slot
  // order matters as well as membership.
  std::vector<int> kept;       // token ids
  std::vector<float> scores;   // per token
};

/* The kept set by sorting all scores: the min(pass, N)-th smallest is the
 * threshold; exact symbolic matches without a prune rejection stay too. */
Ref reference(KLMR_spurt *s, int t, int pass) {
  // Reads the column's weights and params as they stand at the call, but not its slots. It can
  // therefore run after pruning and still score the full token set.
  KLMR_voice *v = s->voice;
  KLMR_ltc *c = KLMR_ltcmgr_get_ltc(s, t);
  const KLMR_cfmgr *cf = v->cfmgr;
  const int32_t *tgt = KLMR_spurt_tgt(s, t);
  int n = KLMR_voice_no_tkns_nb(v, c->phone, c->state);
  std::vector<int> code(n);
  Ref r;
  for (int i = 0; i < n; i++) {
    // The index is an offset in int32 values into tk_rows, not a row number.
    const int32_t *row = v->tk_rows + KLMR_voice_tknsidx_nb(v, c->phone, c->state, i, nullptr);
    int prune = KLMR_cfmgr_calc_prune(cf, tgt, row, c->weights, c->params);
    // One prune unit weighs 2048, so a token with prune 1 and target cost 3 scores 2051. The
    // engine must produce the same float, as the test compares without tolerance.
    r.scores.push_back(2048.0f * prune + KLMR_cfmgr_calc_tgtcost(cf, tgt, row, c->weights, c->params));
    bool diff[11];
    for (int k = 0; k < 11; k++) {
      KLMR_feat *f = KLMR_feat_featstr(v, KLMR_SYMPRN_FLBLS[k], (int)strlen(KLMR_SYMPRN_FLBLS[k]));
      // A feature that the voice does not have counts as equal and can never make a token a
      // mismatch.
      diff[k] = f && tgt[f->offset] != row[f->offset];
    }
    int bits = 0;
    for (int k = 0; k < 11; k++) {
      // Type 0 looks at its own feature, type 1 also fails when the previous one differs, and the
      // remaining type fails only when this and the next one differ. The table must not begin with
      // type 1 or end with the last kind, as the neighbour would lie outside diff.
      bool bad = KLMR_SYMPRN_TYPES[k] == 0   ? diff[k]
                 : KLMR_SYMPRN_TYPES[k] == 1 ? diff[k] || diff[k - 1]
                                             : diff[k] && diff[k + 1];
      // Catalogue entry 0 goes to bit 10 and entry 10 to bit 0, leaving the prune value from bit
      // 11 up. Prune 1 with only entry 10 bad gives 2048 + 1 = 2049; code 0 needs prune 0 and no
      // bad entry.
      if (bad) bits |= 1 << (10 - k);
    }
    code[i] = (prune << 11) | bits;
  }
  // Sorts a copy, because r.scores has to stay indexed by token id.
  std::vector<float> sorted = r.scores;
  std::sort(sorted.begin(), sorted.end());
  int k = std::min(pass, n);
  // With k = 0 there is no k-th score, so the fixed limit applies. A prune value of 31 contributes
  // 63488 and can still pass, while 32 contributes 65536 and exceeds it.
  float theta = k <= 0 ? 65535.0f : sorted[k - 1];
  // Ties at the threshold all stay, so more than pass tokens can be kept.
  for (int i = 0; i < n; i++)
    if (r.scores[i] <= theta || code[i] == 0) r.kept.push_back(i);
  return r;
}

struct PruneCase {
  int tokens;  // per unit type
  int pass;
  bool coarse;
  bool symbolic;
};

class PruneReference : public ::testing::TestWithParam<PruneCase> {};

// Runs each case on three seeded voices and checks every column against reference(), or against
// the full token list when the type is too small to prune.
TEST_P(PruneReference, KeptSetAndThreshold) {
  const PruneCase pc = GetParam();
  for (unsigned seed = 1; seed <= 3; seed++) {
    LtcVoiceSpec spec;
    spec.tokens_of_type = pc.tokens;
    spec.coarse = pc.coarse;
    spec.symbolic = pc.symbolic;
    spec.seed = seed;
    KLMR_voice *v = ltc_test_voice(spec);
    KLMR_spurt *s = KLMR_spurt_new(v);
    ltc_test_utt(s, {{1, 2}, {3, 4}}, seed);
    KLMR_prnmgr_set_symprn_pass(s, pc.pass);
    EXPECT_EQ(pc.pass, KLMR_prnmgr_get_symprn_pass(s));
    ASSERT_EQ(1, KLMR_ltcmgr_reset(s));
    for (int t = 0; t < s->ltcmgr->no_ltc; t++) {
      ASSERT_EQ(1, KLMR_ltcmgr_rules(s, t));
      ASSERT_EQ(1, KLMR_prnmgr_symprn(s, t));
      KLMR_ltc *c = KLMR_ltcmgr_get_ltc(s, t);
      EXPECT_EQ(KLMR_LTC_STATUS_PRN, c->status);
      std::vector<int> got;
      for (int j = 0; j < c->no_slots; j++) got.push_back(c->slots[j].tkid);
      // 25 is the manager's default margin. With pass 100, 124 tokens are left whole and 125 are
      // pruned.
      if (pc.tokens < pc.pass + 25) {
        /* Not pruned: every token, target cost left to the target step. */
        ASSERT_EQ(pc.tokens, c->no_slots);
        for (int j = 0; j < c->no_slots; j++) {
          EXPECT_EQ(j, c->slots[j].tkid);
          EXPECT_EQ(0.0f, c->slots[j].tgt_cost);
        }
        continue;
      }
      Ref r = reference(s, t, pc.pass);
      EXPECT_EQ(r.kept, got) << "seed " << seed << " column " << t;
      // Holds because the threshold is the min(pass, N)-th smallest score and equality keeps a
      // token.
      EXPECT_GE((int)got.size(), std::min(pc.pass, pc.tokens));
      for (int j = 0; j < c->no_slots && j < (int)r.kept.size(); j++) {
        const KLMR_ltc_slot *x = &c->slots[j];
        EXPECT_EQ(r.scores[x->tkid], x->tgt_cost);
        // prn_score is the same score with its fraction cut off.
        EXPECT_EQ((int32_t)r.scores[x->tkid], x->prn_score);
        EXPECT_EQ(v->tk_rows + KLMR_voice_tknsidx_nb(v, c->phone, c->state, x->tkid, nullptr), x->row);
        // gidx is the row number in the whole table: the offset from tk_rows divided by the row
        // width.
        EXPECT_EQ((int)((x->row - v->tk_rows) / KLMR_featmgr_width(v)), x->gidx);
      }
    }
    // The spurt points to the voice, so it is deleted first.
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PruneReference,
                         ::testing::Values(PruneCase{124, 100, false, true},  // below pass + margin
                                           PruneCase{125, 100, false, true},  // pruned
                                           PruneCase{125, 100, true, true},   // many equal scores
                                           PruneCase{300, 100, true, true}, PruneCase{300, 100, false, false},
                                           PruneCase{40, 0, false, true},     // pass 0: threshold 65535
                                           PruneCase{40, 0, true, false},
                                           PruneCase{200, 150, true, true}, PruneCase{60, 30, true, true}));

TEST(Prune, PassAboveTheTokenCountKeepsAll) {
  LtcVoiceSpec spec;
  spec.tokens_of_type = 60;
  spec.symbolic = true;
  KLMR_voice *v = ltc_test_voice(spec);
  KLMR_spurt *s = KLMR_spurt_new(v);
  ltc_test_utt(s, {{1, 2}}, 4);
  KLMR_prnmgr *pm = s->prnmgr;
  // The limit becomes 80 - 100 = -20, which 60 tokens exceed. The threshold is then the largest
  // score, and all tokens pass it.
  pm->margin = -100;  // prune although the type is small: k = min(pass, N) = N
  KLMR_prnmgr_set_symprn_pass(s, 80);
  ASSERT_EQ(1, KLMR_ltcmgr_reset(s));
  KLMR_ltcmgr_rules(s, 1);
  KLMR_prnmgr_symprn(s, 1);
  EXPECT_EQ(60, KLMR_ltcmgr_get_ltc(s, 1)->no_slots);
  KLMR_spurt_delete(s);
  KLMR_voice_delete(v);
}

// When the column already holds candidates, pruning flags slots instead of removing them, so slot
// j remains token j and its gidx must not change.
TEST(Prune, ExistingCandidatesArePrunedInPlace) {
  LtcVoiceSpec spec;
  spec.tokens_of_type = 150;
  spec.symbolic = true;
  KLMR_voice *v = ltc_test_voice(spec);
  KLMR_spurt *s = KLMR_spurt_new(v);
  ltc_test_utt(s, {{1, 2}}, 4);
  ASSERT_EQ(1, KLMR_ltcmgr_reset(s));
  KLMR_ltcmgr_rules(s, 1);
  ASSERT_EQ(1, KLMR_ltcmgr_loadltc_alltkns(s, 1));
  KLMR_ltc *c = KLMR_ltcmgr_get_ltc(s, 1);
  ASSERT_EQ(150, c->no_slots);
  std::vector<int32_t> gidx;
  for (int j = 0; j < 150; j++) gidx.push_back(c->slots[j].gidx);
  KLMR_prnmgr_symprn(s, 1);
  // 100 is the default pass, which this test leaves unset; 150 tokens are above the limit of 125.
  Ref r = reference(s, 1, 100);
  int pruned = 0;
  for (int j = 0; j < 150; j++) {
    bool kept = std::find(r.kept.begin(), r.kept.end(), j) != r.kept.end();
    EXPECT_EQ(kept ? 0 : 1, c->slots[j].pruned) << j;
    EXPECT_EQ(r.scores[j], c->slots[j].tgt_cost);
    EXPECT_EQ(gidx[j], c->slots[j].gidx);
    pruned += !kept;
  }
  // Without this, a run that prunes nothing would satisfy the count check below.
  EXPECT_GT(pruned, 0);
  EXPECT_EQ(pruned, c->no_pruned);
  KLMR_spurt_delete(s);
  KLMR_voice_delete(v);
}

// Runs the same seeded voice and utterance with rows in memory (index 0) and on disk (index 1),
// then compares kept ids, row contents and the final path.
TEST(Prune, FileModeEqualsMemoryMode) {
  std::vector<std::vector<int>> tkids[2];
  std::vector<std::vector<int32_t>> rows[2];
  std::vector<int> path[2];
  for (int file = 0; file < 2; file++) {
    LtcVoiceSpec spec;
    spec.tokens_of_type = 130;
    spec.symbolic = true;
    spec.seed = 21;
    KLMR_voice *v = ltc_test_voice(spec);
    LtcDiskRows disk;
    if (file) disk = ltc_test_rows_to_disk(v);
    KLMR_spurt *s = KLMR_spurt_new(v);
    ltc_test_utt(s, {{1, 2, 3}, {4, 2}}, 5);
    KLMR_ltcmgr_reset(s);
    const int width = KLMR_featmgr_width(v);
    for (int t = 0; t < s->ltcmgr->no_ltc; t++) {
      KLMR_ltcmgr_rules(s, t);
      KLMR_prnmgr_symprn(s, t);
      KLMR_ltc *c = KLMR_ltcmgr_get_ltc(s, t);
      std::vector<int> ids;
      std::vector<int32_t> data;
      for (int j = 0; j < c->no_slots; j++) {
        ids.push_back(c->slots[j].tkid);
        // Copies the row values, since the pointers differ between the two runs and the voice is
        // deleted at the end of each.
        data.insert(data.end(), c->slots[j].row, c->slots[j].row + width);
      }
      tkids[file].push_back(ids);
      rows[file].push_back(data);
    }
    // Sets the utterance up again so that the full search does not start from the columns pruned
    // above.
    ltc_test_utt(s, {{1, 2, 3}, {4, 2}}, 5);
    ltc_test_run(s);
    EXPECT_EQ(0, s->error_type) << KLMR_buf_get(s->error);
    for (int t = 0; t < s->ltcmgr->no_ltc; t++) path[file].push_back(KLMR_ltcmgr_get_ltc(s, t)->nominee.tkid);
    KLMR_spurt_delete(s);
    // The rows are put back before the voice is deleted. In memory mode disk is still
    // default-constructed here.
    ltc_test_restore(v, disk);
    KLMR_voice_delete(v);
  }
  EXPECT_EQ(tkids[0], tkids[1]);
  EXPECT_EQ(rows[0], rows[1]);
  EXPECT_EQ(path[0], path[1]);
}

TEST(Prune, ForcedIdIsNeverPruned) {
  LtcVoiceSpec spec;
  spec.tokens_of_type = 200;
  KLMR_voice *v = ltc_test_voice(spec);
  KLMR_spurt *s = KLMR_spurt_new(v);
  // The second entry of the list lands on column 1, which must end up with token 150 as its only
  // candidate although 200 tokens would normally be pruned.
  ltc_test_utt(s, {{1, 2}}, 4, "<spurt ><usel tkid=\"- 150\">y</usel></spurt>");
  ASSERT_EQ(1, KLMR_ltcmgr_reset(s));
  // The forced id has to be set before the rules and pruning steps run on the column.
  KLMR_ltcmgr_set_tkid(s);
  KLMR_ltcmgr_rules(s, 1);
  KLMR_prnmgr_symprn(s, 1);
  KLMR_ltc *c = KLMR_ltcmgr_get_ltc(s, 1);
  ASSERT_EQ(1, c->no_slots);
  EXPECT_EQ(150, c->slots[0].tkid);
  KLMR_spurt_delete(s);
  KLMR_voice_delete(v);
}

TEST(Prune, ManagerSizesItsBuffersByTheLargestCandidateCount) {
  LtcVoiceSpec spec;
  spec.tokens_of_type = 7;
  KLMR_voice *v = ltc_test_voice(spec);
  KLMR_prnmgr *pm = KLMR_prnmgr_new(v);
  ASSERT_NE(nullptr, pm);
  EXPECT_EQ(7, pm->work_sz);
  EXPECT_EQ(100, pm->pass);
  EXPECT_EQ(25, pm->margin);
  EXPECT_EQ(0, pm->no_feats);  // the voice has no symbolic features
  KLMR_prnmgr_delete(pm);
  spec.symbolic = true;
  KLMR_voice *w = ltc_test_voice(spec);
  pm = KLMR_prnmgr_new(w);
  /* Features the voice could not declare are skipped; the found ones keep
   * their catalogue positions. */
  int found = 0;
  for (int k = 0; k < 11; k++) {
    if (!KLMR_feat_featstr(w, KLMR_SYMPRN_FLBLS[k], (int)strlen(KLMR_SYMPRN_FLBLS[k]))) continue;
    EXPECT_STREQ(KLMR_SYMPRN_FLBLS[k], pm->labels[found]);
    // labels is packed without gaps, so pos is what links an entry to its catalogue index. If
    // entry 3 were missing, slot 3 would hold position 4.
    EXPECT_EQ(k, pm->pos[found]);
    found++;
  }
  // Guards against a fixture that declares too few features for the loop to check much.
  EXPECT_GE(found, 9);
  EXPECT_EQ(found, pm->no_feats);
  KLMR_prnmgr_delete(pm);
  EXPECT_EQ(0, KLMR_prnmgr_get_symprn_pass(nullptr));
  KLMR_voice_delete(v);
  KLMR_voice_delete(w);
}

}  // namespace
