// The request step in the synthesis chain: the shared test voice, the real
// lattice search and audio step, requests after every column or only at
// the last one.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "src/audio/concat.h"
#include "src/pmdreq/pmdmgr.h"
#include "src/search/lattice.h"
#include "support/test_voice.h"

namespace {

const char *kXml =
    "<spurt id=\"p\">hola <sig f0=\"+15\" duration=\"0.9\">vera lon</sig> mano "
    "<sig rate=\"1.3\" f0range=\"1.4\"><sig amplitude=\"1.5\" f0contour=\"0 1.1 50 0.9 100 1\">zeno wiru</sig> "
    "jaki</sig> <usel f0_force=\"s\">muse</usel> rano.</spurt>";

struct ChainRun {
  std::vector<KLMR_abuf_dspreq> requests;  // this utterance's phone entries, in order
  std::vector<std::string> names;
  int calls_with_new_phones = 0;
  int error_type = 0;
};

// The chain as the module's driver runs it; requests after every column's
// audio step, or only once at the last column.
ChainRun synthesize(TestVoice *tv, KLMR_abuf *abuf, bool every_column) {
  ChainRun run;
  KLMR_spurt *spurt = KLMR_spurt_new(tv->voice);
  // Pipe breaks fix the path every few columns, so the audio arrives in
  // several steps.
  KLMR_vtbctrl *vtb = KLMR_ltcmgr_vtbctrl(spurt);
  vtb->pipe = 1;
  vtb->pipe_window = 5;
  vtb->pipe_offset = 2;
  auto handled = [&]() {
    int k = 0;
    for (int c = 0; c < KLMR_spurt_no_units(spurt); c++)
      k += KLMR_ltcmgr_get_ltc(spurt, c)->status == KLMR_LTC_STATUS_PMOD;
    return k;
  };
  tv_synth(
      spurt, kXml, abuf,
      [&](int t) {
        if (every_column || t == KLMR_spurt_no_units(spurt) - 1) {
          int before = handled();
          KLMR_pmdmgr_set_requests(spurt, t, abuf);
          if (handled() > before) run.calls_with_new_phones++;
        }
      },
      [&]() { EXPECT_EQ(KLMR_pmdmgr_set_sigtags(spurt), 1); });
  int32_t first = -1;
  EXPECT_EQ(KLMR_audmgr_spurt_begin(spurt, &first, nullptr), 1);
  bool lead = true;
  for (int32_t e = first; e >= 0 && e < abuf->trans_sz; e++) {
    const KLMR_abuf_trans *tr = &abuf->trans[e];
    if (tr->type != KLMR_ABUF_PHONE) continue;
    if (lead && strcmp(tr->name, "sil") == 0) continue;
    lead = false;
    if ((int)run.requests.size() == KLMR_spurt_no_phones(spurt)) break;
    run.requests.push_back(*tr->dspreq);
    run.names.push_back(tr->name);
  }
  for (int j = 0; j < KLMR_spurt_no_phones(spurt); j++) {
    const char *want = KLUX_dict_lookup_index(spurt->pdict, spurt->phones[j].pidx);
    if (j < (int)run.names.size()) {
      EXPECT_EQ(run.names[j], want) << j;
    }
  }
  EXPECT_EQ((int)run.requests.size(), KLMR_spurt_no_phones(spurt));
  run.error_type = KLMR_spurt_error_type(spurt);
  KLMR_spurt_delete(spurt);
  return run;
}

void expect_same(const ChainRun &a, const ChainRun &b) {
  ASSERT_EQ(a.requests.size(), b.requests.size());
  for (size_t j = 0; j < a.requests.size(); j++) {
    const KLMR_abuf_dspreq &x = a.requests[j], &y = b.requests[j];
    SCOPED_TRACE("phone " + std::to_string(j));
    EXPECT_EQ(x.status, y.status);
    EXPECT_EQ(x.dur_mult, y.dur_mult);
    EXPECT_EQ(x.f0_mult_1, y.f0_mult_1);
    EXPECT_EQ(x.f0_mult_2, y.f0_mult_2);
    EXPECT_EQ(x.amp_mult, y.amp_mult);
    EXPECT_EQ(x.unit_dur, y.unit_dur);
    EXPECT_EQ(x.unit_f0_1, y.unit_f0_1);
    EXPECT_EQ(x.unit_f0_2, y.unit_f0_2);
  }
}

class RequestChain : public ::testing::TestWithParam<bool> {};

TEST_P(RequestChain, EveryColumnOrOnceGiveTheSameRequests) {
  TvOptions opt;
  opt.half_phone = GetParam();
  std::unique_ptr<TestVoice> tv(tv_build(opt));
  ASSERT_NE(tv, nullptr);
  KLMR_abuf *once_buf = KLMR_abuf_new(16000);
  KLMR_abuf *each_buf = KLMR_abuf_new(16000);
  ChainRun once = synthesize(tv.get(), once_buf, false);
  ChainRun each = synthesize(tv.get(), each_buf, true);
  EXPECT_EQ(once.error_type, 0);
  EXPECT_EQ(each.error_type, 0);
  EXPECT_EQ(once.calls_with_new_phones, 1);
  EXPECT_GT(each.calls_with_new_phones, 2);  // the audio came in several steps
  expect_same(once, each);
  int pending = 0;
  for (const KLMR_abuf_dspreq &r : each.requests) pending += r.status == KLMR_ABUF_DSPREQ_PENDING;
  EXPECT_GT(pending, 8);

  // The same utterance again into the buffer that holds the first one: the
  // first one's records stay as they were, the second gets its own.
  std::vector<KLMR_abuf_dspreq> earlier(each_buf->dspreq, each_buf->dspreq + each_buf->type_sz[0]);
  ChainRun again = synthesize(tv.get(), each_buf, true);
  expect_same(again, each);
  EXPECT_EQ(memcmp(earlier.data(), each_buf->dspreq, sizeof(KLMR_abuf_dspreq) * earlier.size()), 0);
  KLMR_abuf_delete(once_buf);
  KLMR_abuf_delete(each_buf);
}

INSTANTIATE_TEST_SUITE_P(Voices, RequestChain, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                           return std::string(i.param ? "HalfPhone" : "Diphone");
                         });

}  // namespace
