// Audio buffer: growth steps, clear thresholds, suffix splitting and the
// validity of entries and request records across every reallocation.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "src/audio/abuf.h"

namespace {

// Frees the buffer even when a failed ASSERT returns from the test early.
struct AbufDeleter {
    void operator()(KLMR_abuf *a) const { KLMR_abuf_delete(a); }
};
using AbufPtr = std::unique_ptr<KLMR_abuf, AbufDeleter>;

// Uses the midpoint of the times as the entry's mid and returns what the append returned, which
// for a plain name is its full length.
int32_t add(KLMR_abuf *ab, const std::string &name, int32_t type, float s, float e) {
    return KLMR_abuf_trans_append(ab, name.c_str(), (int32_t)name.size(), type, s, e,
                                  (s + e) / 2);
}

// Checks every invariant that ties entries, pool and request records together.
void check_consistent(const KLMR_abuf *ab) {
    // A failed ASSERT in here returns from this function only; the calling test is marked as
    // failed but runs on.
    int32_t counts[4] = {0, 0, 0, 0};
    int32_t used = 0;
    for (int32_t i = 0; i < ab->trans_sz; i++) {
        const KLMR_abuf_trans *e = &ab->trans[i];
        ASSERT_GE(e->type, 0);
        ASSERT_LE(e->type, 3);
        // An entry owns one string in the pool: the full name when a phone suffix was split off,
        // else the name. "aa12" therefore accounts for 5 bytes, and its short form "aa" is not
        // counted.
        const char *pooled = e->fullname ? e->fullname : e->name;
        ASSERT_GE(pooled, ab->pool);
        ASSERT_LT(pooled, ab->pool + ab->pool_sz);
        used += (int32_t)strlen(pooled) + 1;
        if (e->type == 0) {
            // The n-th phone uses the n-th request record, counted over phones alone. The pointers
            // must be set again whenever the record array moves, or they would still point into
            // the old block.
            ASSERT_EQ(e->dspreq, ab->dspreq + counts[0]) << "entry " << i;
            ASSERT_FLOAT_EQ(e->dspreq->start, e->start);
            ASSERT_FLOAT_EQ(e->dspreq->end, e->end);
        } else {
            ASSERT_EQ(e->dspreq, nullptr);
            ASSERT_EQ(e->fullname, nullptr);
        }
        counts[e->type]++;
    }
    for (int t = 0; t < 4; t++) EXPECT_EQ(counts[t], ab->type_sz[t]);
    EXPECT_EQ(used, ab->pool_sz);
    // Entries and records may fill their arrays exactly, while the pool keeps at least one byte
    // free.
    EXPECT_LE(ab->trans_sz, ab->trans_alloc);
    EXPECT_LE(ab->type_sz[0], ab->dspreq_alloc);
    EXPECT_LT(ab->pool_sz, ab->pool_alloc);
}

TEST(Abuf, NewIsEmptyWithCaptureArrays) {
    AbufPtr ab(KLMR_abuf_new(16000));
    ASSERT_TRUE(ab);
    EXPECT_EQ(KLMR_abuf_wav_srate(ab.get()), 16000);
    EXPECT_EQ(KLMR_abuf_wav_sz(ab.get()), 0);
    // Samples, names, entries and records get no memory until they are first needed, whereas the
    // capture arrays exist from the start.
    EXPECT_EQ(ab->wav, nullptr);
    EXPECT_EQ(ab->pool, nullptr);
    EXPECT_EQ(ab->trans, nullptr);
    EXPECT_EQ(ab->dspreq, nullptr);
    EXPECT_NE(ab->cap_values, nullptr);
    EXPECT_NE(ab->cap_ends, nullptr);
    EXPECT_NE(ab->cap_samples, nullptr);
}

TEST(Abuf, WavExtendThreshold) {
    AbufPtr ab(KLMR_abuf_new(100));
    ASSERT_EQ(KLMR_abuf_wav_extend(ab.get(), 5), 1);
    EXPECT_EQ(ab->wav_alloc, 1000);  // 10 seconds at 100 Hz
    int16_t *first = ab->wav;
    ab->wav_sz = 994;  // 994 + 5 < 1000: room enough
    KLMR_abuf_wav_extend(ab.get(), 5);
    EXPECT_EQ(ab->wav, first);
    EXPECT_EQ(ab->wav_alloc, 1000);
    ab->wav_sz = 995;  // 995 + 5 == capacity: grows
    ab->wav[994] = 77;
    KLMR_abuf_wav_extend(ab.get(), 5);
    EXPECT_EQ(ab->wav_alloc, 2000);
    EXPECT_EQ(ab->wav[994], 77);
    EXPECT_EQ(ab->wav[995], 0);
    // Extending only makes room. The caller writes the samples and advances wav_sz itself.
    EXPECT_EQ(ab->wav_sz, 995);
    // A request larger than ten seconds grows by exactly that amount.
    KLMR_abuf_wav_extend(ab.get(), 5000);
    // The growth is added to the capacity, not to the samples in use: 2000 + 5000 = 7000, although
    // wav_sz is only 995.
    EXPECT_EQ(ab->wav_alloc, 7000);
}

TEST(Abuf, BorrowedSamplesBecomeOwnedCopy) {
    int16_t borrowed[3] = {1, -2, 3};
    AbufPtr ab(KLMR_abuf_new(8000));
    ab->wav = borrowed;
    ab->wav_sz = 3;
    // A capacity of 0 beside a non-null wav marks samples the buffer does not own. Growing must
    // then copy them, since reallocating or freeing this stack array would be invalid.
    ab->wav_alloc = 0;
    ASSERT_EQ(KLMR_abuf_wav_extend(ab.get(), 2), 1);
    EXPECT_NE(ab->wav, borrowed);
    // With no capacity of its own to add to, the new block is the 3 samples plus ten seconds at
    // 8000 Hz.
    EXPECT_EQ(ab->wav_alloc, 3 + 80000);
    EXPECT_EQ(KLMR_abuf_wav(ab.get(), 1), -2);
    ab->wav[0] = 99;
    EXPECT_EQ(borrowed[0], 1);  // the borrowed array is untouched
}

TEST(Abuf, SuffixSplitting) {
    struct Case {
        const char *in;
        int32_t type;
        const char *name;
        const char *full;  // NULL: no full name
        char stress;
        int32_t sylval;
    };
    // Only type 0 names are split. The last two characters are a stress mark, which may be a
    // space, and a digit; the syllable value is that digit less one, so "ih03" gives '0' and 2.
    // Words and marks keep such endings as part of the name.
    const Case cases[] = {
        {"aa12", 0, "aa", "aa12", '1', 1},
        {"s 1", 0, "s", "s 1", ' ', 0},
        {"ab", 0, "ab", nullptr, 0, 0},
        {"sil", 0, "sil", nullptr, 0, 0},
        {"ih03", 0, "ih", "ih03", '0', 2},
        {"word12", 1, "word12", nullptr, 0, 0},
        {"mark 1", 2, "mark 1", nullptr, 0, 0},
    };
    AbufPtr ab(KLMR_abuf_new(16000));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        int32_t n = add(ab.get(), c.in, c.type, 0.5f, 0.75f);
        // The return value is the length of the whole name, before the split: 4 for "aa12", not 2.
        EXPECT_EQ(n, (int32_t)strlen(c.in));
        KLMR_abuf_trans *e = KLMR_abuf_get_trans(ab.get(), KLMR_abuf_trans_sz(ab.get()) - 1);
        ASSERT_TRUE(e);
        EXPECT_STREQ(KLMR_abuf_trans_name(e), c.name);
        if (c.full)
            EXPECT_STREQ(e->fullname, c.full);
        else
            EXPECT_EQ(e->fullname, nullptr);
        EXPECT_EQ(KLMR_abuf_trans_phone_stress(e), c.stress);
        EXPECT_EQ(KLMR_abuf_trans_phone_sylval(e), c.sylval);
        EXPECT_EQ(e->dspreq != nullptr, c.type == 0);
    }
    EXPECT_EQ(ab->type_sz[0], 5);
    EXPECT_EQ(ab->type_sz[1], 1);
    EXPECT_EQ(ab->type_sz[2], 1);
    check_consistent(ab.get());
}

TEST(Abuf, NegativeStartClampedInEntryAndRecord) {
    AbufPtr ab(KLMR_abuf_new(16000));
    KLMR_abuf_trans_append(ab.get(), "p", 1, 0, -0.25f, 0.5f, 0.125f);
    KLMR_abuf_trans *e = KLMR_abuf_get_trans(ab.get(), 0);
    // The start is raised to 0 in the entry and in its record alike, while mid and end pass
    // through unchanged. The other request fields start at zero.
    EXPECT_EQ(KLMR_abuf_trans_start(e), 0.0f);
    EXPECT_EQ(e->dspreq->start, 0.0f);
    EXPECT_EQ(e->dspreq->mid, 0.125f);
    EXPECT_EQ(e->dspreq->end, 0.5f);
    EXPECT_EQ(e->dspreq->status, 0);
    EXPECT_EQ(e->dspreq->dur_mult, 0.0f);
}

TEST(Abuf, RefusesBadTypeAndMeasuresName) {
    AbufPtr ab(KLMR_abuf_new(16000));
    // Types run from 0 to 3. Either side of that range the append returns 0 and adds no entry.
    EXPECT_EQ(KLMR_abuf_trans_append(ab.get(), "x", 1, 4, 0, 1, 0.5f), 0);
    EXPECT_EQ(KLMR_abuf_trans_append(ab.get(), "x", 1, -1, 0, 1, 0.5f), 0);
    EXPECT_EQ(KLMR_abuf_trans_sz(ab.get()), 0);
    // A length beyond the NUL: nothing past the 3-byte block may be read
    // (the suffix test would look at byte len - 2 == 3).
    char *heap = (char *)malloc(3);
    memcpy(heap, "ab", 3);
    // The result is the length found, 2, and not the 5 passed in.
    EXPECT_EQ(KLMR_abuf_trans_append(ab.get(), heap, 5, 0, 0, 1, 0.5f), 2);
    free(heap);
    KLMR_abuf_trans *e = KLMR_abuf_get_trans(ab.get(), 0);
    EXPECT_STREQ(KLMR_abuf_trans_name(e), "ab");
    EXPECT_EQ(e->fullname, nullptr);
    // A name cut by its length.
    EXPECT_EQ(KLMR_abuf_trans_append(ab.get(), "aa12xyz", 4, 0, 0, 1, 0.5f), 4);
    e = KLMR_abuf_get_trans(ab.get(), 1);
    EXPECT_STREQ(e->name, "aa");
    EXPECT_STREQ(e->fullname, "aa12");
    EXPECT_EQ(KLMR_abuf_trans_append(ab.get(), NULL, 3, 1, 0, 1, 0.5f), 0);
    check_consistent(ab.get());
}

TEST(Abuf, GrowthKeepsEntriesAndRecordsValid) {
    AbufPtr ab(KLMR_abuf_new(16000));
    std::vector<std::string> names;
    // Phones with and without suffix, words and marks; one name too long for
    // a pool step of 2000 bytes.
    for (int i = 0; i < 700; i++) {
        std::string nm;
        // Index 450 leaves 2 modulo 7 and 10 modulo 11, so the long name belongs to a phone and
        // its "12" is split off.
        int32_t type = i % 7 == 3 ? 1 : (i % 11 == 5 ? 2 : 0);
        if (i == 450)
            nm = std::string(2500, 'L') + "12";
        else
            nm = "p" + std::to_string(i) + (i % 2 ? "01" : "");
        names.push_back(nm);
        int32_t before_trans = ab->trans_alloc, before_req = ab->dspreq_alloc;
        ASSERT_EQ(add(ab.get(), nm, type, i * 0.01f, i * 0.01f + 0.01f), (int32_t)nm.size());
        // Entries grow in steps of 300 and records in steps of 200, each when the array is full
        // and one more arrives. The 201st phone comes at a different index from the 201st entry,
        // because words and marks take no record.
        if (ab->trans_sz == 301) {
            EXPECT_EQ(before_trans, 300);
            EXPECT_EQ(ab->trans_alloc, 600);
        }
        if (type == 0 && ab->type_sz[0] == 201) {
            EXPECT_EQ(before_req, 200);
            EXPECT_EQ(ab->dspreq_alloc, 400);
        }
        if (i == 0) {
            // The first record holds a value written by a later stage.
            ab->trans[0].dspreq->dur_mult = 1.5f;
            ab->trans[0].dspreq->status = 1;
        }
    }
    check_consistent(ab.get());
    // Growth has to carry the contents of the records along. Rebuilding them from the entries
    // would lose these two values.
    EXPECT_EQ(ab->trans[0].dspreq->dur_mult, 1.5f);
    EXPECT_EQ(ab->trans[0].dspreq->status, 1);
    for (int i = 0; i < 700; i++) {
        const KLMR_abuf_trans *e = KLMR_abuf_get_trans(ab.get(), i);
        // The pooled string equals the appended name whether or not a suffix was split off.
        const char *pooled = e->fullname ? e->fullname : e->name;
        EXPECT_EQ(names[i], pooled) << i;
    }
    EXPECT_EQ(ab->trans[450].fullname, std::string(2500, 'L') + "12");
    // The short form of a long name is kept whole, without a fixed limit on its length.
    EXPECT_EQ(strlen(ab->trans[450].name), 2500u);
}

TEST(Abuf, AppendNameFromOwnPool) {
    AbufPtr ab(KLMR_abuf_new(16000));
    add(ab.get(), "first", 1, 0, 1);
    // Fill the pool near its end so that the next append moves it.
    add(ab.get(), std::string(1995 - ab->pool_sz, 'x'), 1, 0, 1);
    ASSERT_EQ(ab->pool_alloc, 2000);
    // This pointer leads into the block that the append replaces, so the name must be read before
    // the old pool is released.
    const char *own = ab->trans[0].name;
    EXPECT_EQ(KLMR_abuf_trans_append(ab.get(), own, 5, 1, 0, 1, 0.5f), 5);
    EXPECT_GT(ab->pool_alloc, 2000);
    EXPECT_STREQ(ab->trans[2].name, "first");
    check_consistent(ab.get());
}

// Buffer sizes at and just past the thresholds that clear keeps.
TEST(Abuf, ClearThresholds) {
    struct Case {
        int32_t seconds, entries, phones, poolbytes;
        bool keep_wav;
        int32_t trans_alloc, dspreq_alloc, pool_alloc;
    };
    // The first row stays within the limits and keeps its capacities. The second goes just past
    // them, and clear then falls back to a single step of each array and gives up the samples. The
    // limit for samples lies between 59 and 61 seconds.
    const Case cases[] = {
        {59, 1200, 800, 7999, true, 1200, 800, 8000},
        {61, 1201, 801, 8001, false, 300, 200, 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        AbufPtr ab(KLMR_abuf_new(1000));
        // Both requests exceed ten seconds, so the capacity becomes exactly the number of samples
        // asked for.
        KLMR_abuf_wav_extend(ab.get(), c.seconds * 1000);
        ab->wav_sz = c.seconds * 1000 - 1;
        ab->wav[5] = 9;
        ab->wav_done = 100;
        ab->wav_mk = 50;
        // Pool bytes: entry names "nNN.." padded so that the pool ends at
        // exactly poolbytes when capacity is a multiple of 2000.
        int32_t per = c.poolbytes / c.entries;  // bytes per entry incl. NUL
        int32_t extra = c.poolbytes - per * c.entries;
        for (int i = 0; i < c.entries; i++) {
            int32_t nb = per - 1 + (i == 0 ? extra : 0);
            std::string nm(nb, 'a');
            if (i < c.phones && nb > 2) nm[nb - 2] = '1';  // suffixed phone
            add(ab.get(), nm, i < c.phones ? 0 : 1, 0, 1);
        }
        ASSERT_EQ(ab->pool_sz, c.poolbytes);
        // In the second case one item too many has opened another step before the clear: 1201
        // entries need room for 1500, and 801 phones room for 1000.
        ASSERT_EQ(ab->trans_alloc, c.trans_alloc == 300 ? 1500 : 1200);
        ASSERT_EQ(ab->dspreq_alloc, c.dspreq_alloc == 200 ? 1000 : 800);
        KLUX_floatarray_add(ab->cap_values, 1.0f);
        KLUX_intarray_add(ab->cap_ends, 3);
        ab->cap_nvalues = 10;

        KLMR_abuf_clear(ab.get());
        EXPECT_EQ(ab->wav_sz, 0);
        EXPECT_EQ(ab->wav_done, 0);
        EXPECT_EQ(ab->wav_mk, 0);
        EXPECT_EQ(ab->trans_sz, 0);
        for (int t = 0; t < 4; t++) EXPECT_EQ(ab->type_sz[t], 0);
        EXPECT_EQ(ab->pool_sz, 0);
        EXPECT_EQ(ab->trans_alloc, c.trans_alloc);
        EXPECT_EQ(ab->dspreq_alloc, c.dspreq_alloc);
        EXPECT_EQ(ab->pool_alloc, c.pool_alloc);
        // The whole capacity is checked, not just the part that was used, so no old text, record
        // or pointer can show up in the next utterance.
        for (int32_t i = 0; i < ab->pool_alloc; i++) ASSERT_EQ(ab->pool[i], 0);
        for (int32_t i = 0; i < ab->dspreq_alloc; i++) ASSERT_EQ(ab->dspreq[i].start, 0.0f);
        for (int32_t i = 0; i < ab->trans_alloc; i++) ASSERT_EQ(ab->trans[i].name, nullptr);
        EXPECT_EQ(KLUX_floatarray_sz(ab->cap_values), 0);
        EXPECT_EQ(KLUX_intarray_sz(ab->cap_ends), 0);
        // The captured values are emptied, but cap_nvalues survives a clear.
        EXPECT_EQ(ab->cap_nvalues, 10);
        if (c.keep_wav) {
            EXPECT_EQ(ab->wav_alloc, c.seconds * 1000);
            // A kept sample array is zeroed as well: this sample was 9 before the clear.
            EXPECT_EQ(ab->wav[5], 0);
        } else {
            EXPECT_EQ(ab->wav, nullptr);
            EXPECT_EQ(ab->wav_alloc, 0);
            // After the samples were given up, the next extension starts again with one ten-second
            // block at 1000 Hz.
            KLMR_abuf_wav_extend(ab.get(), 7);
            EXPECT_EQ(ab->wav_alloc, 10000);
        }
        // The buffer is fully usable again.
        add(ab.get(), "aa12", 0, 0.1f, 0.2f);
        check_consistent(ab.get());
    }
}

TEST(Abuf, AppendShiftsTimesAndSplitsAgain) {
    AbufPtr dst(KLMR_abuf_new(16000));
    KLMR_abuf_wav_extend(dst.get(), 16000);
    dst->wav_sz = 16000;
    dst->wav_done = 123;
    dst->wav_mk = 45;
    add(dst.get(), "sil", 0, 0, 1);
    AbufPtr src(KLMR_abuf_new(8000));  // the source's rate is not consulted
    KLMR_abuf_wav_extend(src.get(), 4);
    for (int i = 0; i < 4; i++) src->wav[i] = (int16_t)(i + 1);
    src->wav_sz = 4;
    add(src.get(), "aa12", 0, 0.25f, 0.5f);
    add(src.get(), "hello", 1, 0.25f, 0.75f);
    add(src.get(), "m1", 2, 0.75f, 0.75f);
    src->trans[0].dspreq->dur_mult = 2.0f;
    src->trans[0].dspreq->status = 1;

    // The offset is the destination's length at its own rate, 16000 / 16000 = 1 s, so the phone at
    // 0.25 to 0.5 moves to 1.25 to 1.5.
    ASSERT_EQ(KLMR_abuf_append(dst.get(), src.get()), dst.get());
    EXPECT_EQ(dst->wav_sz, 16004);
    EXPECT_EQ(KLMR_abuf_wav(dst.get(), 16000), 1);
    EXPECT_EQ(KLMR_abuf_wav(dst.get(), 16003), 4);
    // The destination's own positions stay where they were, although samples were added behind
    // them.
    EXPECT_EQ(dst->wav_done, 123);
    EXPECT_EQ(dst->wav_mk, 45);
    ASSERT_EQ(dst->trans_sz, 4);
    // These times are exact in binary, so they can be compared without a tolerance.
    const float starts[] = {1.25f, 1.25f, 1.75f}, ends[] = {1.5f, 1.75f, 1.75f};
    for (int i = 0; i < 3; i++) {
        const KLMR_abuf_trans *e = KLMR_abuf_get_trans(dst.get(), i + 1);
        EXPECT_EQ(e->start, starts[i]);
        EXPECT_EQ(e->end, ends[i]);
    }
    const KLMR_abuf_trans *p = KLMR_abuf_get_trans(dst.get(), 1);
    EXPECT_STREQ(p->name, "aa");
    // The phone keeps its suffix across the append, so its stress and syllable value can be
    // derived again in the destination.
    EXPECT_STREQ(p->fullname, "aa12");
    // "sil" holds record 0, so the appended phone gets record 1; the word and the mark after it
    // get none.
    EXPECT_EQ(p->dspreq, dst->dspreq + 1);
    EXPECT_EQ(p->dspreq->mid, (p->start + p->end) / 2);
    EXPECT_EQ(p->dspreq->status, 0);  // request contents are not carried over
    EXPECT_EQ(p->dspreq->dur_mult, 0.0f);
    check_consistent(dst.get());

    // A copy takes over the source's rate and leaves the times unshifted.
    AbufPtr cp(KLMR_abuf_copy(src.get()));
    EXPECT_EQ(cp->srate, 8000);
    EXPECT_EQ(cp->wav_sz, 4);
    EXPECT_EQ(cp->trans[0].start, 0.25f);
    EXPECT_STREQ(cp->trans[0].fullname, "aa12");
    check_consistent(cp.get());
}

TEST(Abuf, AppendToItself) {
    AbufPtr ab(KLMR_abuf_new(100));
    KLMR_abuf_wav_extend(ab.get(), 100);
    for (int i = 0; i < 100; i++) ab->wav[i] = (int16_t)i;
    ab->wav_sz = 100;  // exactly one second, a full first block
    // Enough entries and pool bytes that doubling moves every array.
    for (int i = 0; i < 250; i++) add(ab.get(), "ph" + std::to_string(i) + "12", 0, i * 0.004f, i * 0.004f + 0.004f);
    add(ab.get(), std::string(1500, 'w'), 1, 0, 1);
    // Source and destination are one buffer, so the counts must be taken before anything is added,
    // or the loop would go on over its own new entries. Pointers to names and entries must also
    // survive the moves: 251 entries become 502 and pass the step at 300.
    KLMR_abuf_append(ab.get(), ab.get());
    EXPECT_EQ(ab->wav_sz, 200);
    for (int i = 0; i < 200; i++) ASSERT_EQ(ab->wav[i], i % 100);
    ASSERT_EQ(ab->trans_sz, 502);
    for (int i = 0; i < 251; i++) {
        const KLMR_abuf_trans *a = &ab->trans[i], *b = &ab->trans[i + 251];
        EXPECT_STREQ(a->name, b->name);
        // Multiples of 0.004 are not exact in binary, hence the comparison with a tolerance.
        EXPECT_FLOAT_EQ(b->start, a->start + 1.0f);
    }
    check_consistent(ab.get());
}

TEST(Abuf, ZeroSampleRateNeverDivides) {
    AbufPtr ab(KLMR_abuf_new(0));
    // At rate 0 a ten-second block is 0 samples long, so growth rests on the requested amount
    // alone.
    ASSERT_EQ(KLMR_abuf_wav_extend(ab.get(), 0), 1);
    ASSERT_EQ(KLMR_abuf_wav_extend(ab.get(), 3), 1);
    EXPECT_GE(ab->wav_alloc, 3);
    ab->wav_sz = 3;
    AbufPtr src(KLMR_abuf_new(0));
    add(src.get(), "aa12", 0, 0.5f, 1.0f);
    KLMR_abuf_append(ab.get(), src.get());
    EXPECT_EQ(ab->trans[0].start, 0.5f);  // no offset without a rate
    // The second append doubles the single entry. It too gets no offset, although the buffer holds
    // 3 samples by now.
    KLMR_abuf_append(ab.get(), ab.get());
    EXPECT_EQ(ab->trans_sz, 2);
    KLMR_abuf_clear(ab.get());
    // At rate 0 clear gives up even this tiny sample array, whereas 59 seconds at 1000 Hz are
    // kept.
    EXPECT_EQ(ab->wav_alloc, 0);
    check_consistent(ab.get());
}

TEST(Abuf, PythonStringAndAccessorSentinels) {
    const int16_t samples[3] = {100, -200, 300};
    AbufPtr ab(KLMR_abuf_new_pythonstr((const char *)samples, 5, 22050));
    // The length is given in bytes: 5 / 2 leaves two whole samples, so reading index 2 yields 0
    // like any index outside the buffer.
    EXPECT_EQ(KLMR_abuf_wav_sz(ab.get()), 2);  // the odd byte is dropped
    EXPECT_EQ(KLMR_abuf_wav_srate(ab.get()), 22050);
    EXPECT_EQ(KLMR_abuf_wav(ab.get(), 0), 100);
    EXPECT_EQ(KLMR_abuf_wav(ab.get(), 1), -200);
    EXPECT_EQ(KLMR_abuf_wav(ab.get(), 2), 0);
    EXPECT_EQ(KLMR_abuf_wav(ab.get(), -1), 0);
    EXPECT_EQ(KLMR_abuf_trans_sz(ab.get()), 0);
    EXPECT_EQ(KLMR_abuf_get_trans(ab.get(), 0), nullptr);
    EXPECT_EQ(KLMR_abuf_get_trans(ab.get(), -1), nullptr);
    EXPECT_STREQ(KLMR_abuf_trans_name(NULL), "");
    EXPECT_EQ(KLMR_abuf_trans_type(NULL), 3);
    // A real entry cannot start at -1, because a negative start is raised to 0 on append. The
    // value therefore stands apart from every stored start.
    EXPECT_EQ(KLMR_abuf_trans_start(NULL), -1.0f);
    EXPECT_EQ(KLMR_abuf_trans_end(NULL), -1.0f);
    EXPECT_EQ(KLMR_abuf_trans_phone_stress(NULL), 0);
    EXPECT_EQ(KLMR_abuf_trans_phone_sylval(NULL), 0);
    AbufPtr empty(KLMR_abuf_new_pythonstr(NULL, 0, 8000));
    EXPECT_EQ(KLMR_abuf_wav_sz(empty.get()), 0);
    KLMR_abuf_delete(NULL);
}

TEST(Abuf, PrintListing) {
    AbufPtr ab(KLMR_abuf_new(16000));
    add(ab.get(), "w", 1, 0, 0.5f);
    KLMR_abuf_trans_append(ab.get(), "aa12", 4, 0, 0.0f, 0.25f, 0.125f);
    ab->trans[1].dspreq->dur_mult = 1.5f;
    testing::internal::CaptureStdout();
    TEMP_print_abuf_trans(ab.get());
    std::string out = testing::internal::GetCapturedStdout();
    // A word takes one line with name, start, end and type. A phone is listed under its short name
    // and adds a line for its record: start, mid and end, then after the second bar the
    // multipliers, led by dur_mult.
    EXPECT_EQ(out,
              "    w 0.000 0.500 1\n"
              "aa 0.000 0.250 0\n"
              "0.000 0.125 0.250 | 0.000 0.000 0.000 0.000 | 1.500 0.000 0.000 0.000\n");
}

TEST(Abuf, ReuseAcrossManySynthesesStopsAllocating) {
    AbufPtr ab(KLMR_abuf_new(16000));
    int16_t *wav = nullptr;
    char *pool = nullptr;
    for (int round = 0; round < 20; round++) {
        KLMR_abuf_clear(ab.get());
        KLMR_abuf_wav_extend(ab.get(), 32000);
        ab->wav_sz = 32000;
        for (int i = 0; i < 100; i++) add(ab.get(), "ph12", 0, i * 0.01f, i * 0.01f + 0.01f);
        // The pointers are noted in the second round, after a clear of a filled buffer. Two
        // seconds of samples and 500 pool bytes stay below the limits of clear, so later rounds
        // must find the same blocks.
        if (round == 1) {
            wav = ab->wav;
            pool = ab->pool;
        } else if (round > 1) {
            EXPECT_EQ(ab->wav, wav);
            EXPECT_EQ(ab->pool, pool);
        }
    }
    check_consistent(ab.get());
}

}  // namespace
