// The modification engine's edges: refused buffers, zero-length phones,
// entries without requests, phones held back by the done count, an earlier
// utterance in the buffer, borrowed samples, record reuse across batches
// and the re-timing of words and marks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "pmod/pmod.h"
#include "toolkit/oswrappers.h"
#include "support/pmod_fixture.h"

using namespace pmod_test;

namespace {

const int32_t RATE = 16000;
const int32_t LEN = RATE / 10;  // 100 ms phones

std::vector<Segment> tones(int n, int word_every = 0) {
    std::vector<Segment> segs;
    for (int k = 0; k < n; k++)
        segs.push_back({"p" + std::to_string(k), LEN, 300.0 + 200.0 * k, 8000.0, false,
                        word_every > 0 && k % word_every == 0 ? k / word_every : -1});
    return segs;
}

// Everything the engine may change, for before/after comparisons.
struct Snapshot {
    std::vector<int16_t> wav;
    std::vector<KLMR_abuf_trans> trans;
    std::vector<KLMR_abuf_dspreq> reqs;
    int32_t done;
    explicit Snapshot(const KLMR_abuf *ab, int32_t upto_entry = -1)
        : wav(ab->wav, ab->wav + ab->wav_sz), done(ab->wav_done) {
        int32_t n = upto_entry < 0 ? ab->trans_sz : upto_entry;
        for (int32_t i = 0; i < n; i++) {
            trans.push_back(ab->trans[i]);
            reqs.push_back(ab->trans[i].dspreq ? *ab->trans[i].dspreq : KLMR_abuf_dspreq{});
        }
    }
};

void expect_entries_equal(const Snapshot &a, const KLMR_abuf *ab) {
    for (size_t i = 0; i < a.trans.size(); i++) {
        EXPECT_EQ(a.trans[i].start, ab->trans[i].start) << "entry " << i;
        EXPECT_EQ(a.trans[i].end, ab->trans[i].end) << "entry " << i;
        if (ab->trans[i].dspreq)
            EXPECT_EQ(0, memcmp(&a.reqs[i], ab->trans[i].dspreq, sizeof(KLMR_abuf_dspreq)))
                << "entry " << i;
    }
}

TEST(PmodEdges, NullAndEmptyBuffers) {
    EXPECT_EQ(KLMRPMOD_pmod(nullptr), 1);
    AbufPtr ab(KLMR_abuf_new(RATE));
    EXPECT_EQ(KLMRPMOD_pmod(ab.get()), 1);
    EXPECT_EQ(ab->wav_sz, 0);
}

TEST(PmodEdges, NothingPendingLeavesTheBufferAlone) {
    AbufPtr ab = make_buffer(RATE, tones(4, 2));
    ab->trans[phone_entry(ab.get(), 1)].dspreq->status = KLMR_ABUF_DSPREQ_DONE;
    ab->trans[phone_entry(ab.get(), 1)].dspreq->dur_mult = 2.0f;
    Snapshot s(ab.get());
    EXPECT_EQ(KLMRPMOD_pmod(ab.get()), 1);
    EXPECT_EQ(s.wav, std::vector<int16_t>(ab->wav, ab->wav + ab->wav_sz));
    expect_entries_equal(s, ab.get());
}

TEST(PmodEdges, SampleRateNotPositiveIsRefused) {
    for (int32_t rate : {0, -16000}) {
        AbufPtr ab = make_buffer(RATE, tones(3));
        request(ab.get(), 1, 2.0f, 1.5f, 1.5f, 0.5f);
        ab->srate = rate;
        Snapshot s(ab.get());
        EXPECT_EQ(KLMRPMOD_pmod(ab.get()), 1);
        EXPECT_EQ(s.wav, std::vector<int16_t>(ab->wav, ab->wav + ab->wav_sz)) << rate;
        expect_entries_equal(s, ab.get());
        EXPECT_EQ(ab->trans[phone_entry(ab.get(), 1)].dspreq->status, KLMR_ABUF_DSPREQ_PENDING);
    }
}

// Zero-length phones inside a batch and at its end: no samples, no NaN,
// done, and the flush still follows the last phone with samples.
TEST(PmodEdges, ZeroLengthPhones) {
    std::vector<Segment> segs = tones(6);
    segs[2].samples = 0;
    segs[5].samples = 0;
    AbufPtr ab = make_buffer(RATE, segs);
    for (int k : {1, 2, 3}) request(ab.get(), k, 2.0f, 1.3f, 1.3f, 0.7f);
    for (int k : {4, 5}) request(ab.get(), k, 0.5f, 0.8f, 0.8f, 0);
    KLMRPMOD_pmod(ab.get());
    float t = 0;
    for (int k = 0; k < 6; k++) {
        const KLMR_abuf_trans &e = ab->trans[phone_entry(ab.get(), k)];
        EXPECT_TRUE(std::isfinite(e.start) && std::isfinite(e.end)) << k;
        EXPECT_EQ(e.start, t) << k;
        t = e.end;
        if (k > 0) {
            EXPECT_EQ(e.dspreq->status, KLMR_ABUF_DSPREQ_DONE) << k;
            EXPECT_TRUE(std::isfinite(e.dspreq->mod_mid)) << k;
        }
    }
    for (int k : {2, 5}) {
        const KLMR_abuf_trans &e = ab->trans[phone_entry(ab.get(), k)];
        EXPECT_EQ(e.start, e.end) << k;
    }
    // Phones 1, 3 at tempo 2 and 4 at tempo 0.5: 50 + 50 + 200 ms.
    EXPECT_NEAR(ab->wav_sz, LEN + LEN / 2 + LEN / 2 + 2 * LEN, 0.004 * RATE);
    EXPECT_NEAR(t * RATE, ab->wav_sz, 1.0);
}

// A phone entry without a request record ends a batch and is left alone.
TEST(PmodEdges, EntryWithoutRequestRecord) {
    AbufPtr ab = make_buffer(RATE, tones(4));
    request(ab.get(), 1, 0, 0, 0, 0.5f);
    request(ab.get(), 3, 0, 0, 0, 0.5f);
    ab->trans[phone_entry(ab.get(), 2)].dspreq = nullptr;
    std::vector<int16_t> before(ab->wav, ab->wav + ab->wav_sz);
    KLMRPMOD_pmod(ab.get());
    EXPECT_EQ(ab->trans[phone_entry(ab.get(), 1)].dspreq->status, KLMR_ABUF_DSPREQ_DONE);
    EXPECT_EQ(ab->trans[phone_entry(ab.get(), 3)].dspreq->status, KLMR_ABUF_DSPREQ_DONE);
    // Gains keep lengths: phone 2 is where it was, sample for sample.
    EXPECT_TRUE(std::equal(before.begin() + 2 * LEN + 1, before.begin() + 3 * LEN,
                           ab->wav + 2 * LEN + 1));
}

// The module driver's step: phones that end after the done count wait; a
// later call with the done count moved on handles them, and the done count
// follows length changes.
TEST(PmodEdges, PhonesHeldBackByTheDoneCount) {
    AbufPtr ab = make_buffer(RATE, tones(4));
    for (int k = 1; k < 4; k++) request(ab.get(), k, 2.0f, 0, 0, 0);
    ab->wav_done = 2 * LEN + LEN / 2;  // phone 2 is not complete
    std::vector<int16_t> before(ab->wav, ab->wav + ab->wav_sz);
    _pmod_within_done(ab.get());
    EXPECT_EQ(ab->trans[phone_entry(ab.get(), 1)].dspreq->status, KLMR_ABUF_DSPREQ_DONE);
    for (int k : {2, 3})
        EXPECT_EQ(ab->trans[phone_entry(ab.get(), k)].dspreq->status, KLMR_ABUF_DSPREQ_PENDING);
    int32_t d = ab->wav_sz - 4 * LEN;
    EXPECT_NEAR(d, -LEN / 2, 0.004 * RATE);
    EXPECT_EQ(ab->wav_done, 2 * LEN + LEN / 2 + d);
    // Phones 2 and 3 are untouched, only moved.
    EXPECT_TRUE(std::equal(before.begin() + 2 * LEN, before.end(), ab->wav + 2 * LEN + d));

    ab->wav_done = ab->wav_sz;
    _pmod_within_done(ab.get());
    for (int k = 1; k < 4; k++)
        EXPECT_EQ(ab->trans[phone_entry(ab.get(), k)].dspreq->status, KLMR_ABUF_DSPREQ_DONE);
    EXPECT_NEAR(ab->wav_sz, LEN + 3 * LEN / 2, 0.006 * RATE);
    EXPECT_EQ(ab->wav_done, ab->wav_sz);
}

// A direct call does not look at the done count: every pending phone is
// modified in one call, whatever the count (0 in a buffer that no audio
// step filled: a copy, a file read back, samples from a script).  The
// count moves with a batch's length change only when the batch begins
// before it.
TEST(PmodEdges, DirectCallProcessesEveryPendingPhone) {
    struct DoneCase {
        int32_t done;  // the count before the call
        bool moves;    // it moves by the length change d
    };
    const DoneCase cases[] = {{0, false},
                              {LEN, false},              // where the modified phones begin
                              {2 * LEN + LEN / 2, true}, // inside them
                              {4 * LEN, true}};          // the whole buffer
    for (const DoneCase &c : cases) {
        AbufPtr ab = make_buffer(RATE, tones(4));
        for (int k = 1; k < 4; k++) request(ab.get(), k, 2.0f, 0, 0, 0);
        ab->wav_done = c.done;
        std::vector<int16_t> before(ab->wav, ab->wav + LEN + 1);
        EXPECT_EQ(KLMRPMOD_pmod(ab.get()), 1);
        for (int k = 1; k < 4; k++)
            EXPECT_EQ(ab->trans[phone_entry(ab.get(), k)].dspreq->status, KLMR_ABUF_DSPREQ_DONE)
                << "done " << c.done << " phone " << k;
        EXPECT_NEAR(ab->wav_sz, LEN + 3 * LEN / 2, 0.006 * RATE) << "done " << c.done;
        int32_t d = ab->wav_sz - 4 * LEN;
        EXPECT_EQ(ab->wav_done, c.moves ? c.done + d : c.done) << "done " << c.done;
        // Phone 0 is untouched (the batch's first sample keeps its value).
        EXPECT_TRUE(std::equal(before.begin(), before.end(), ab->wav)) << "done " << c.done;
        // A second call finds nothing pending.
        std::vector<int16_t> once(ab->wav, ab->wav + ab->wav_sz);
        KLMRPMOD_pmod(ab.get());
        EXPECT_TRUE(std::equal(once.begin(), once.end(), ab->wav)) << "done " << c.done;
    }
}

// A buffer that already holds an earlier utterance: only the new
// utterance's pending phones change.
TEST(PmodEdges, EarlierUtteranceUntouched) {
    AbufPtr ab = make_buffer(RATE, tones(3, 1));
    // The earlier utterance was modified before (done) or not at all.
    ab->trans[phone_entry(ab.get(), 1)].dspreq->status = KLMR_ABUF_DSPREQ_DONE;
    ab->trans[phone_entry(ab.get(), 1)].dspreq->f0_mult_1 = 2.0f;
    int32_t first_new = ab->trans_sz;
    Snapshot earlier(ab.get());
    append_segments(ab.get(), tones(3, 1));
    for (int k = 3; k < 6; k++) request(ab.get(), k, 1.5f, 1.2f, 1.2f, 0.8f);
    KLMRPMOD_pmod(ab.get());
    EXPECT_TRUE(std::equal(earlier.wav.begin(), earlier.wav.end(), ab->wav));
    expect_entries_equal(earlier, ab.get());
    EXPECT_EQ(ab->trans[first_new].start, earlier.trans.back().end);
    for (int k = 3; k < 6; k++)
        EXPECT_EQ(ab->trans[phone_entry(ab.get(), k)].dspreq->status, KLMR_ABUF_DSPREQ_DONE);
}

// A borrowed sample array is never written: the buffer takes its own copy.
TEST(PmodEdges, BorrowedSamplesAreCopiedFirst) {
    AbufPtr ab = make_buffer(RATE, tones(3));
    std::vector<int16_t> mine(ab->wav, ab->wav + ab->wav_sz);
    std::vector<int16_t> keep = mine;
    KLUX_free(ab->wav);
    ab->wav = mine.data();
    ab->wav_alloc = 0;
    request(ab.get(), 1, 0, 0, 0, 0.5f);
    KLMRPMOD_pmod(ab.get());
    EXPECT_EQ(mine, keep);
    EXPECT_NE(ab->wav, mine.data());
    EXPECT_GT(ab->wav_alloc, 0);
    EXPECT_EQ(ab->trans[phone_entry(ab.get(), 1)].dspreq->status, KLMR_ABUF_DSPREQ_DONE);
}

// A later batch whose phone has no duration request is stretched at tempo 1
// although an earlier batch used the same phone record at tempo 2.
TEST(PmodEdges, RecordsAreResetBetweenBatches) {
    AbufPtr ab = make_buffer(RATE, tones(4));
    request(ab.get(), 1, 2.0f, 0, 0, 0);
    request(ab.get(), 3, 0, 0, 0, 0.5f);
    KLMRPMOD_pmod(ab.get());
    const KLMR_abuf_trans &e = ab->trans[phone_entry(ab.get(), 3)];
    EXPECT_NEAR((e.end - e.start) * RATE, LEN, 1.0);
    EXPECT_NEAR(ab->wav_sz, 3 * LEN + LEN / 2, 0.004 * RATE);
}

// Re-timing: a word whose last phone moved ends with it (also the last word
// and a word that begins before the batch), and a mark after the batch
// sits where the phones before it end.
TEST(PmodEdges, WordsAndMarksFollowTheirPhones) {
    AbufPtr ab = make_buffer(RATE, tones(6, 3));  // w0: p0-p2, w1: p3-p5
    float mark_at = ab->trans[ab->trans_sz - 1].end;
    KLMR_abuf_trans_append(ab.get(), "m", 1, KLMR_ABUF_MARK, mark_at, mark_at, 0);
    request(ab.get(), 1, 0.5f, 0, 0, 0);   // inside w0
    request(ab.get(), 5, 2.0f, 0, 0, 0);   // last phone of the last word
    KLMRPMOD_pmod(ab.get());
    const KLMR_abuf_trans *t = ab->trans;
    const KLMR_abuf_trans &w0 = t[0], &w1 = t[phone_entry(ab.get(), 3) - 1];
    ASSERT_EQ(w0.type, KLMR_ABUF_WORD);
    ASSERT_EQ(w1.type, KLMR_ABUF_WORD);
    EXPECT_EQ(w0.end, t[phone_entry(ab.get(), 2)].end);
    EXPECT_EQ(w1.start, t[phone_entry(ab.get(), 3)].start);
    EXPECT_EQ(w1.end, t[phone_entry(ab.get(), 5)].end);
    const KLMR_abuf_trans &m = t[ab->trans_sz - 1];
    EXPECT_EQ(m.start, t[phone_entry(ab.get(), 5)].end);
    EXPECT_EQ(m.end, m.start);
    EXPECT_NEAR(w1.end * RATE, ab->wav_sz, 1.0);
}

// The driver's pattern: phones arrive one at a time, the done count stays
// 20 ms behind the end until the last, and the driver's step runs after
// each.
TEST(PmodEdges, CalledPerColumn) {
    AbufPtr ab(KLMR_abuf_new(RATE));
    std::vector<Segment> segs = tones(8);
    std::vector<float> tempo = {0, 1.5f, 1.5f, 0.8f, 0.8f, 0, 2.0f, 0.6f};
    for (int k = 0; k < 8; k++) {
        append_segments(ab.get(), {segs[(size_t)k]});
        if (tempo[(size_t)k] != 0.0f) request(ab.get(), k, tempo[(size_t)k], 1.1f, 1.1f, 0);
        ab->wav_done = k < 7 ? ab->wav_sz - RATE / 50 : ab->wav_sz;
        _pmod_within_done(ab.get());
    }
    double want = 0;
    float t = 0;
    for (int k = 0; k < 8; k++) {
        const KLMR_abuf_trans &e = ab->trans[phone_entry(ab.get(), k)];
        double l = tempo[(size_t)k] != 0.0f ? LEN / tempo[(size_t)k] : LEN;
        want += l;
        EXPECT_EQ(e.start, t) << k;
        EXPECT_NEAR((e.end - e.start) * RATE, l, 0.004 * RATE) << k;
        if (tempo[(size_t)k] != 0.0f) EXPECT_EQ(e.dspreq->status, KLMR_ABUF_DSPREQ_DONE) << k;
        t = e.end;
    }
    EXPECT_NEAR(ab->wav_sz, want, 0.01 * RATE);
    EXPECT_NEAR(t * RATE, ab->wav_sz, 1.0);
}

}  // namespace
