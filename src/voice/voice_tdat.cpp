// Token database of a voice: the unit-type grid, hard and soft next-best
// candidates, type statistics.  Every accessor bounds the type, the
// candidate and the rows it points at, so a malformed table answers a
// sentinel instead of reading outside its arrays.
#include <stddef.h>
#include <stdint.h>

#include "src/voice/voice.h"
#include "src/voice/voice_private.h"
#include "toolkit/oswrappers.h"

namespace {

// Type index of (row, col), or -1 when outside the grid or without counts.
int _type(const KLMR_voice *v, int row, int col)
{
    // The grid has rows 0 up to and including no_rphones, hence the > test on row but >= on col.
    // Without tk_counts every lookup fails here, so the callers can read counts once they hold a
    // valid type.
    if (v == NULL || v->tk_counts == NULL || row < 0 || col < 0 || col >= v->no_sunits ||
        row > v->no_rphones)
        return -1;
    // Types are numbered row by row: with 10 sunits, row 3 and col 4 give type 34. The product is
    // taken in 64 bits so that a large grid cannot wrap before the no_types test.
    int64_t t = static_cast<int64_t>(row) * v->no_sunits + col;
    if (t >= v->no_types)
        return -1;
    return static_cast<int>(t);
}

int _valid_type(const KLMR_voice *v, int64_t t) { return t >= 0 && t < v->no_types; }

int _count(const KLMR_voice *v, int t)
{
    // A negative count reads as zero, which keeps the sums and subtractions over candidates from
    // running backwards.
    int c = v->tk_counts[t];
    return c < 0 ? 0 : c;
}

int _has_lists(const KLMR_voice *v)
{
    // All three tables are needed together. The functions that read an entry through _listed test
    // this first, because _listed itself does not check the pointers.
    return v->softnb_lists != NULL && v->softnb_counts != NULL && v->softnb_offsets != NULL;
}

// Listed type i of t, or -1 when the entry is missing or invalid.
int _listed(const KLMR_voice *v, int t, int i)
{
    int n = v->softnb_counts[t];
    if (i < 0 || i >= n)
        return -1;
    // Both the start and the final index are checked against softnb_total, since offsets and
    // counts are separate tables that may disagree.
    int64_t idx = static_cast<int64_t>(v->softnb_offsets[t]) + i;
    if (v->softnb_offsets[t] < 0 || idx >= v->softnb_total)
        return -1;
    int u = v->softnb_lists[idx];
    return _valid_type(v, u) ? u : -1;
}

// Hard next-best type of t, or -1.
int _hard(const KLMR_voice *v, int t)
{
    // tk_first has two meanings: a value of zero or more is the type's first token row, a negative
    // one is the negated next-best type. Type 0 therefore cannot be a next-best, as its negation
    // reads as row 0.
    if (v->tk_first == NULL || v->tk_first[t] >= 0)
        return -1;
    // Widened before negating, because the lowest int32 value has no positive counterpart in 32
    // bits.
    int64_t n = -static_cast<int64_t>(v->tk_first[t]);
    return _valid_type(v, n) ? static_cast<int>(n) : -1;
}

// Resolves candidate k of type t to (holding type u, position kk, source):
// source 0 own token, n >= 1 the n-th listed type (1 the hard next-best
// without lists).  0 when there is no candidate k.
int _cand(const KLMR_voice *v, int t, int k, int *u, int *kk, int *src)
{
    if (k < 0)
        return 0;
    // Candidates are numbered through the own tokens first, then through each listed type in
    // order. With 2 own tokens and listed counts 3, 0 and 4, k = 6 becomes 4, then 1, and lands on
    // token 1 of the third entry, so src is 3.
    int own = _count(v, t);
    if (k < own) {
        *u = t;
        *kk = k;
        *src = 0;
        return 1;
    }
    if (_has_lists(v)) {
        k -= own;
        int n = v->softnb_counts[t];
        for (int i = 0; i < n; i++) {
            int l = _listed(v, t, i);
            // An invalid entry uses up no candidate numbers but keeps its place in the list, so
            // src still names the list position.
            if (l < 0)
                continue;
            int c = _count(v, l);
            if (k < c) {
                *u = l;
                *kk = k;
                *src = i + 1;
                return 1;
            }
            k -= c;
        }
        // Once lists exist they replace the hard next-best altogether, even for a type whose list
        // is empty.
        return 0;
    }
    // The hard next-best serves only a type with no tokens of its own, so k needs no adjusting and
    // counts directly into the other type.
    if (own == 0) {
        int n = _hard(v, t);
        if (n >= 0 && k < _count(v, n)) {
            *u = n;
            *kk = k;
            *src = 1;
            return 1;
        }
    }
    return 0;
}

// Offset in ints of row kk of type u, or -1 when the row is outside the
// token rows or the offset does not fit an int.
int _row_offset(const KLMR_voice *v, int u, int kk)
{
    if (v->tk_first == NULL)
        return -1;
    int64_t r = static_cast<int64_t>(v->tk_first[u]) + kk;
    // A negative tk_first is a next-best link and not a row, so it must not be used as a position.
    if (v->tk_first[u] < 0 || r >= v->tk_total)
        return -1;
    // Rows lie one after another, each as wide as the feature width: row 5 at width 30 starts at
    // int 150.
    int64_t off = r * _voice_width(v);
    return off > INT32_MAX ? -1 : static_cast<int>(off);
}

float *_stats(const KLMR_voice *v, int row, int col, int block)
{
    int t = _type(v, row, col);
    if (t < 0 || v->type_stats == NULL)
        return NULL;
    // Each type owns KLMR_VOICE_TYPE_STATS_SZ floats, cut into blocks of 11, so block 3 starts 33
    // floats into the type's share. The pointer leads into the voice's own table.
    return v->type_stats + static_cast<int64_t>(KLMR_VOICE_TYPE_STATS_SZ) * t + 11 * block;
}

}  // namespace

extern "C" {

int KLMR_voice_no_tkns(const KLMR_voice *v, int row, int col)
{
    int t = _type(v, row, col);
    return t < 0 ? 0 : _count(v, t);
}

int KLMR_voice_no_tkns_nb(const KLMR_voice *v, int row, int col)
{
    int t = _type(v, row, col);
    if (t < 0)
        return 0;
    // This total must follow the same rules as _cand, so that k runs from 0 to the total minus
    // one. It is summed in 64 bits and capped at INT32_MAX on return.
    int64_t n = _count(v, t);
    if (_has_lists(v)) {
        for (int i = 0; i < v->softnb_counts[t]; i++) {
            int l = _listed(v, t, i);
            if (l >= 0)
                n += _count(v, l);
        }
    } else if (n == 0) {
        int h = _hard(v, t);
        if (h >= 0)
            n = _count(v, h);
    }
    return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

int KLMR_voice_tk_isnb(const KLMR_voice *v, int row, int col, int k)
{
    int t = _type(v, row, col);
    int u, kk, src;
    // -1 means no such candidate, which differs from 0, the answer for a type's own token.
    if (t < 0 || !_cand(v, t, k, &u, &kk, &src))
        return -1;
    return src;
}

int KLMR_voice_tknsidx_nb(const KLMR_voice *v, int row, int col, int k, int *run)
{
    int t = _type(v, row, col);
    int u, kk, src;
    if (t < 0 || !_cand(v, t, k, &u, &kk, &src))
        return -1;
    int off = _row_offset(v, u, kk);
    if (off < 0)
        return -1;
    // The run is the number of tokens left in the holding type, this one included: position 1 of 4
    // gives 3. Their rows are adjacent. Without lists, *run is left untouched, so the caller
    // should set it beforehand.
    if (run != NULL && _has_lists(v))
        *run = _count(v, u) - kk;
    return off;
}

int32_t *KLMR_voice_tk(const KLMR_voice *v, int row, int col, int k)
{
    int off = KLMR_voice_tknsidx_nb(v, row, col, k, NULL);
    if (off < 0 || v->tk_rows == NULL)
        return NULL;
    return v->tk_rows + off;
}

int32_t *KLMR_voice_tk_nb(const KLMR_voice *v, int row, int col, int k)
{
    int t = _type(v, row, col);
    // Serves only types without own tokens and looks only at the hard next-best, whatever the soft
    // lists hold.
    if (t < 0 || v->tk_rows == NULL || _count(v, t) != 0 || k < 0)
        return NULL;
    int n = _hard(v, t);
    if (n < 0 || k >= _count(v, n))
        return NULL;
    int off = _row_offset(v, n, k);
    return off < 0 ? NULL : v->tk_rows + off;
}

int KLMR_voice_set_nextbest(KLMR_voice *v, int row, int col, int row2, int col2)
{
    int t = _type(v, row, col);
    if (t < 0 || v->tk_first == NULL)
        return 0;
    int64_t n = static_cast<int64_t>(row2) * v->no_sunits + col2;
    // The type must be empty, because the link overwrites its first-row entry, and the target must
    // have tokens. Target 0 is refused since it cannot be told from row 0 once negated.
    if (n <= 0 || n >= v->no_types || _count(v, t) != 0 || _count(v, static_cast<int>(n)) == 0)
        return 0;
    v->tk_first[t] = -static_cast<int32_t>(n);
    return 1;
}

int KLMR_voice_softnb_setup_no_nb(KLMR_voice *v)
{
    if (v == NULL || v->no_types <= 0)
        return 0;
    // First step of building the lists: this call, then a count for each type, then
    // KLMR_voice_softnb_setup_nb, then the entries. Both tables are allocated before the old ones
    // are freed, so a failure leaves the voice as it was.
    int32_t *offsets = static_cast<int32_t *>(KLUX_calloc(sizeof(int32_t), v->no_types));
    int32_t *counts = static_cast<int32_t *>(KLUX_calloc(sizeof(int32_t), v->no_types));
    if (offsets == NULL || counts == NULL) {
        KLUX_free(offsets);
        KLUX_free(counts);
        return 0;
    }
    KLUX_free(v->softnb_offsets);
    KLUX_free(v->softnb_counts);
    v->softnb_offsets = offsets;
    v->softnb_counts = counts;
    return 1;
}

int KLMR_voice_softnb_set_no_nb(KLMR_voice *v, int row, int col, int n)
{
    int t = _type(v, row, col);
    if (t < 0 || v->softnb_counts == NULL || n < 0)
        return 0;
    // Only the count is stored; offsets are derived later, so counts must be final before
    // KLMR_voice_softnb_setup_nb runs.
    v->softnb_counts[t] = n;
    return 1;
}

int KLMR_voice_softnb_get_no_nb(const KLMR_voice *v, int row, int col)
{
    int t = _type(v, row, col);
    if (t < 0 || v->softnb_counts == NULL)
        return 0;
    return v->softnb_counts[t];
}

int KLMR_voice_softnb_setup_nb(KLMR_voice *v)
{
    if (v == NULL || v->softnb_counts == NULL || v->softnb_offsets == NULL)
        return 0;
    int64_t total = 0;
    for (int t = 0; t < v->no_types; t++) {
        // Counts are validated and summed before anything changes, which guarantees that the
        // 32-bit running offset below cannot overflow.
        if (v->softnb_counts[t] < 0 || total + v->softnb_counts[t] > INT32_MAX)
            return 0;
        total += v->softnb_counts[t];
    }
    // One spare int keeps an empty list table distinct from no table.
    int32_t *lists = static_cast<int32_t *>(
        KLUX_calloc(sizeof(int32_t), static_cast<size_t>(total > 0 ? total : 1)));
    if (lists == NULL)
        return 0;
    int32_t run = 0;
    for (int t = 0; t < v->no_types; t++) {
        // Each list starts where the previous one ends: counts 2, 0, 3 give offsets 0, 2, 2 and a
        // total of 5.
        v->softnb_offsets[t] = run;
        run += v->softnb_counts[t];
    }
    KLUX_free(v->softnb_lists);
    // The new table is zero-filled, so each entry reads as type 0 until it is set, and entries
    // from an earlier setup are gone.
    v->softnb_lists = lists;
    v->softnb_total = static_cast<int32_t>(total);
    return 1;
}

int KLMR_voice_softnb_set(KLMR_voice *v, int row, int col, int row2, int col2, int i)
{
    int t = _type(v, row, col);
    int u = _type(v, row2, col2);
    if (t < 0 || u < 0 || !_has_lists(v) || i < 0 || i >= v->softnb_counts[t])
        return 0;
    int64_t idx = static_cast<int64_t>(v->softnb_offsets[t]) + i;
    if (v->softnb_offsets[t] < 0 || idx >= v->softnb_total)
        return 0;
    // The target is stored as a type index, and KLMR_voice_softnb_get returns that same form:
    // index / no_sunits is the row and the remainder the column.
    v->softnb_lists[idx] = u;
    return 1;
}

int KLMR_voice_softnb_get(const KLMR_voice *v, int row, int col, int i)
{
    int t = _type(v, row, col);
    if (t < 0 || !_has_lists(v))
        return -1;
    return _listed(v, t, i);
}

float *KLMR_voice_type_stats_f0p1(const KLMR_voice *v, int row, int col) { return _stats(v, row, col, 0); }
float *KLMR_voice_type_stats_nrgp1(const KLMR_voice *v, int row, int col) { return _stats(v, row, col, 1); }
float *KLMR_voice_type_stats_durp1(const KLMR_voice *v, int row, int col) { return _stats(v, row, col, 2); }
float *KLMR_voice_type_stats_f0p2(const KLMR_voice *v, int row, int col) { return _stats(v, row, col, 3); }
float *KLMR_voice_type_stats_nrgp2(const KLMR_voice *v, int row, int col) { return _stats(v, row, col, 4); }
float *KLMR_voice_type_stats_durp2(const KLMR_voice *v, int row, int col) { return _stats(v, row, col, 5); }

int KLMR_voice_type_stats_set(KLMR_voice *v)
{
    if (v == NULL)
        return 0;
    // Only raises the flag; the statistics table is neither allocated nor filled here.
    v->type_stats_flag = 1;
    return 1;
}

}  // extern "C"
