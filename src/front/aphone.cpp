// Archiphone rules: setup by voice-building tools, the voice-image part and
// the rewriting step over an utterance.
#include "src/front/aphone.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "src/utt/error.h"
#include "src/front/syl_private.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/oswrappers.h"

extern "C" {

// The index is the rule type used throughout: 0 to 2 for a word-final archiphone, 3 to 5 for a
// word-initial one, 6 for no context. The capitals stand for the archiphone and "|" for the word
// boundary. Changing the order would break rule_matches, the search tables in match and the layout
// of stored rules.
const char *const KLMR_APHONE_REGX[KLMR_APHONE_NO_RULES] = {
    "\\S+ [A-Z]+ \\| \\S+", "\\S+ [A-Z]+ \\|", "[A-Z]+ \\| \\S+", "\\S+ \\| [A-Z]+ \\S+",
    "\\S+ \\| [A-Z]+",      "\\| [A-Z]+ \\S+", "[A-Z]+",
};

// A first phone index of 0 means that no rule applied, which makes KLMR_voice_aphone_apply_all
// delete the phone. Nothing past that first int is read in this case, so the array may be shorter
// than a real result.
const int32_t KLMR_APHONE_NOMATCH[5] = {0, 0, 0, 0, 0};

}  // extern "C"

namespace {

// The records are handed out as a plain array; a small block in front of
// it remembers how many there are, so that a lookup can never step past
// the array even when the voice's archiphone count disagrees with it.
struct AphoneBlock {
    int64_t count;
    int64_t pad;  // keeps the records 16-byte aligned
};

AphoneBlock *block_of(KLMR_voice_aphone *recs)
{
    // Steps back over the header, so recs must be a pointer that alloc_records returned, never one
    // into the middle of the array.
    return reinterpret_cast<AphoneBlock *>(reinterpret_cast<unsigned char *>(recs) -
                                           sizeof(AphoneBlock));
}

int64_t record_count(const KLMR_voice *v)
{
    if (v == nullptr || v->aphones == nullptr)
        return 0;
    int64_t n = block_of(v->aphones)->count;
    // The smaller count wins: with 5 records allocated and no_aphones at 8, only 5 are reachable;
    // with no_aphones at 3, only 3 are.
    return n < v->no_aphones ? n : v->no_aphones;
}

KLMR_voice_aphone *alloc_records(int n)
{
    if (n < 0)
        return nullptr;
    // The header comes on top of the records, so n == 0 still yields a valid, non-null pointer
    // with nothing behind it to read.
    size_t bytes = sizeof(AphoneBlock) + sizeof(KLMR_voice_aphone) * static_cast<size_t>(n);
    unsigned char *p = static_cast<unsigned char *>(KLUX_malloc(bytes));
    if (p == nullptr)
        return nullptr;
    // Zeroed records have no rules, no slots and capacity 0, so match finds nothing in them and
    // KLMR_voice_add_rule rejects them until they are set up.
    memset(p, 0, bytes);
    reinterpret_cast<AphoneBlock *>(p)->count = n;
    return reinterpret_cast<KLMR_voice_aphone *>(p + sizeof(AphoneBlock));
}

// Rule record of archiphone id, or NULL when id does not name one of the
// voice's archiphones (below or at the real phones, or past the table).
KLMR_voice_aphone *find_record(const KLMR_voice *v, int id)
{
    if (v == nullptr || v->aphones == nullptr || id <= v->no_rphones)
        return nullptr;
    // Archiphones are numbered directly after the real phones: with 40 real phones, id 41 is
    // record 0 and id 43 is record 2. The subtraction is done in 64 bits so that it cannot
    // overflow.
    int64_t k = static_cast<int64_t>(id) - v->no_rphones - 1;
    if (k >= record_count(v))
        return nullptr;
    return v->aphones + k;
}

int text_len(const char *s, int len) { return s == nullptr ? 0 : KLUX_strnlen(s, len); }

// Rule texts are split at the toolkit's white space (space, LF, TAB, CR).
bool is_space(char c) { return KLUX_is_whitespace(static_cast<unsigned char>(c)) != 0; }

// Next whitespace-separated token of s[0 .. len): stores its start and
// length, returns the position after it (len when there is none left;
// *tlen is then 0).
int next_token(const char *s, int len, int pos, int *tstart, int *tlen)
{
    // White space is skipped first, so leading and repeated blanks produce no empty tokens. In "a
    // B |", successive calls give "a", "B" and "|", then length 0.
    while (pos < len && is_space(s[pos]))
        pos++;
    int start = pos;
    while (pos < len && !is_space(s[pos]))
        pos++;
    *tstart = start;
    *tlen = pos - start;
    return pos;
}

// Logs a message followed by a (text, length) name and a line end.
void log_named(KLMR_buf *buf, const char *msg, const char *name, int len)
{
    char tmp[256];
    if (len < 0)
        len = 0;
    // Names longer than 255 bytes are cut to fit the buffer with its NUL; this affects only the
    // log line.
    if (len > static_cast<int>(sizeof tmp) - 1)
        len = static_cast<int>(sizeof tmp) - 1;
    if (len > 0)
        memcpy(tmp, name, static_cast<size_t>(len));
    tmp[len] = '\0';
    KLMR_error_log3(buf, msg, tmp, "\n");
}

// Rule record of the archiphone named (name, len), logging msg + name
// when the name is not an archiphone of the voice.
KLMR_voice_aphone *named_record(KLMR_voice *v, const char *name, int len, const char *msg)
{
    int l = text_len(name, len);
    // An empty or null name becomes id 0, which find_record refuses because it is not above the
    // real phones, so it ends in the same logged failure as an unknown name.
    int id = l > 0 ? KLMR_voice_phone2pidx(v, name, l) : 0;
    KLMR_voice_aphone *rec = find_record(v, id);
    if (rec == nullptr)
        log_named(v->error, msg, name, l);
    return rec;
}

// A block in the image: 16 header ints then total * 12 rule ints.
const int64_t kHeadInts = 2 + 2 * KLMR_APHONE_NO_RULES;

int64_t part_ints(const KLMR_voice *v)
{
    // The size is in ints, not bytes, and covers reserved slots as well as used ones. An
    // archiphone with 3 slots takes 16 + 3 * 12 = 52 ints, or 208 bytes.
    int64_t sum = 0;
    int64_t n = record_count(v);
    for (int64_t k = 0; k < n; k++)
        sum += kHeadInts + static_cast<int64_t>(KLMR_APHONE_RULE_SZ) * v->aphones[k].total;
    return sum;
}

// Largest total slot count an archiphone may have: its block must stay far
// inside what an int32 byte size can express.
const int64_t kMaxSlots = (INT32_MAX / 4 - kHeadInts) / KLMR_APHONE_RULE_SZ / 16;

bool rule_matches(const int32_t *rule, int type, int prev, int next)
{
    // Each rule keeps its context tokens in the order written, so the slot to compare depends on
    // the type. "P A | N" and "P | A N" both have the neighbours in slots 0 and 3; "A | N" and "|
    // A N" have the following phone in slot 2. The archiphone and boundary slots are not compared,
    // since the record and position class already settle them.
    switch (type) {
    case 0:
    case 3:
        return rule[0] == prev && rule[3] == next;
    case 1:
    case 4:
        return rule[0] == prev;
    case 2:
    case 5:
        return rule[2] == next;
    default:
        return true;
    }
}

// First matching rule's result pairs (8 ints) for an archiphone in the
// given position class (0 final, 1 initial, 2 middle); the no-match result
// when nothing matches.
const int32_t *match(const KLMR_voice_aphone *rec, int cls, int prev, int next)
{
    // The orders run from most to least specific: both neighbours, previous only, next only, then
    // the context-free type 6 as the last resort. A middle phone has only type 6.
    static const int kFinal[] = {0, 1, 2, 6};
    static const int kInitial[] = {3, 4, 5, 6};
    static const int kMiddle[] = {6};
    const int *order = cls == 0 ? kFinal : cls == 1 ? kInitial : kMiddle;
    int no = cls == 2 ? 1 : 4;
    if (rec == nullptr || rec->rules == nullptr)
        return KLMR_APHONE_NOMATCH;
    for (int o = 0; o < no; o++) {
        int t = order[o];
        // Within a type the rules are tried in the order they were added, so an earlier rule hides
        // a later one with the same context.
        for (int j = 0; j < rec->used[t]; j++) {
            // The range is checked against total before the rule is read, so inconsistent first
            // and used values cannot lead outside the array.
            int64_t slot = static_cast<int64_t>(rec->first[t]) + j;
            if (slot < 0 || slot >= rec->total)
                break;
            const int32_t *rule = rec->rules + slot * KLMR_APHONE_RULE_SZ;
            if (rule_matches(rule, t, prev, next))
                return rule + KLMR_APHONE_NO_CONTEXT;
        }
    }
    return KLMR_APHONE_NOMATCH;
}

int32_t read_i32(const unsigned char *p)
{
    // Copying the bytes avoids reading through a pointer of another type; the value is taken in
    // the machine's own byte order.
    int32_t x;
    memcpy(&x, p, 4);
    return x;
}

// Builds the records over an image part of at most limit bytes.
KLMR_voice_aphone *new_const_limit(KLMR_voice *v, const void *image, int64_t limit)
{
    if (v == nullptr || image == nullptr || v->no_aphones < 0)
        return nullptr;
    if (reinterpret_cast<uintptr_t>(image) % alignof(int32_t) != 0)
        return nullptr;  // the rule arrays are used in place as int32
    const unsigned char *p = static_cast<const unsigned char *>(image);
    int n = v->no_aphones;
    KLMR_voice_aphone *recs = alloc_records(n);
    if (recs == nullptr)
        return nullptr;
    int64_t pos = 0;
    for (int k = 0; k < n; k++) {
        // The header must fit in what remains before any of it is read. Comparing against limit -
        // pos, rather than adding to pos, also keeps the test from overflowing when the limit is
        // INT64_MAX.
        if (limit - pos < kHeadInts * 4)
            goto bad;
        {
            KLMR_voice_aphone *r = recs + k;
            // The id is kept as stored but not used to place the record: lookups go by position,
            // so the blocks must follow the order of the voice's archiphones.
            r->id = read_i32(p + pos);
            r->total = read_i32(p + pos + 4);
            if (r->total < 0 || r->total > kMaxSlots)
                goto bad;
            for (int i = 0; i < KLMR_APHONE_NO_RULES; i++) {
                r->first[i] = read_i32(p + pos + 8 + 4 * i);
                r->used[i] = read_i32(p + pos + 8 + 4 * (KLMR_APHONE_NO_RULES + i));
                // Added in 64 bits, because two large int32 values could wrap and slip under
                // total. With total 10, first 8 and used 3 end at 11, so the image is refused.
                int64_t end = static_cast<int64_t>(r->first[i]) + r->used[i];
                if (r->first[i] < 0 || r->used[i] < 0 || end > r->total)
                    goto bad;
            }
            pos += kHeadInts * 4;
            // The rules stay in the image and are not copied, so the image must outlive the
            // records.
            int64_t bytes = static_cast<int64_t>(r->total) * KLMR_APHONE_RULE_SZ * 4;
            if (limit - pos < bytes)
                goto bad;
            // const_cast: a loaded voice never writes its rules (capacities 0).
            r->rules = r->total > 0
                           ? reinterpret_cast<int32_t *>(const_cast<unsigned char *>(p + pos))
                           : nullptr;
            pos += bytes;
        }
    }
    return recs;
bad:
    // Only the block is freed, as the rule pointers set so far lead into the caller's image.
    KLUX_free(block_of(recs));
    return nullptr;
}

}  // namespace

extern "C" {

const char *KLMR_voice_aphone_regex(int i)
{
    return i >= 0 && i < KLMR_APHONE_NO_RULES ? KLMR_APHONE_REGX[i] : nullptr;
}

int KLMR_voice_aphone_no_rules(void) { return KLMR_APHONE_NO_RULES; }

KLMR_voice_aphone *KLMR_voice_aphone_new(int n) { return alloc_records(n); }

int KLMR_voice_add_aphone(KLMR_voice *v, const char *name, int len, int c0, int c1, int c2,
                          int c3, int c4, int c5, int c6)
{
    if (v == nullptr || v->aphones == nullptr)
        return 0;
    // Only a voice being built owns its rule arrays; a loaded voice's rules
    // live in its image and must not be replaced.
    if (v->kind != KLMR_VOICE_BUILDING) {
        KLMR_error_log(v->error, "Aphones: voice is not being built\n");
        return 0;
    }
    KLMR_voice_aphone *rec = named_record(v, name, len, "Aphones: not an archiphone: ");
    if (rec == nullptr)
        return 0;
    // One capacity per rule type, in the order of KLMR_APHONE_REGX. They are fixed here:
    // KLMR_voice_add_rule never enlarges them.
    const int caps[KLMR_APHONE_NO_RULES] = {c0, c1, c2, c3, c4, c5, c6};
    int64_t total = 0;
    for (int c : caps) {
        if (c < 0) {
            KLMR_error_log(v->error, "Aphones: invalid rule capacity\n");
            return 0;
        }
        total += c;
    }
    if (total > kMaxSlots) {
        KLMR_error_log(v->error, "Aphones: invalid rule capacity\n");
        return 0;
    }
    int32_t *rules = nullptr;
    if (total > 0) {
        // The new array is obtained before the old one is freed, so a failure leaves the
        // archiphone's existing rules intact. After success those old rules are gone, and adding
        // starts again from zero.
        rules = static_cast<int32_t *>(
            KLUX_calloc(sizeof(int32_t) * KLMR_APHONE_RULE_SZ, static_cast<size_t>(total)));
        if (rules == nullptr)
            return 0;
    }
    KLUX_free(rec->rules);
    rec->rules = rules;
    rec->id = KLMR_voice_phone2pidx(v, name, text_len(name, len));
    rec->total = static_cast<int32_t>(total);
    // Gives each type its own consecutive range of slots. Capacities 2, 0, 3, 1 make the first
    // slots 0, 2, 2, 5; a type with capacity 0 shares its start with the next one but can never be
    // filled.
    int32_t first = 0;
    for (int i = 0; i < KLMR_APHONE_NO_RULES; i++) {
        rec->first[i] = first;
        rec->used[i] = 0;
        rec->cap[i] = caps[i];
        first += caps[i];
    }
    return 1;
}

int KLMR_voice_add_rule(KLMR_voice *v, const char *name, int nlen, int type, const char *context,
                        int clen, const char *result, int rlen)
{
    if (v == nullptr || v->aphones == nullptr)
        return 0;
    if (type < 0 || type >= KLMR_APHONE_NO_RULES) {
        KLMR_error_log(v->error, "Aphones add rule: rule id invalid\n");
        return 0;
    }
    KLMR_voice_aphone *rec = named_record(v, name, nlen, "Aphones add rule: not an archiphone: ");
    if (rec == nullptr)
        return 0;
    // The next free slot in this type's range. The test below needs used < cap, otherwise the rule
    // would land in the range of the following type.
    int64_t slot = static_cast<int64_t>(rec->first[type]) + rec->used[type];
    if (rec->used[type] >= rec->cap[type] || rec->rules == nullptr || slot >= rec->total) {
        KLMR_error_log(v->error, "Aphones add rule: rule type is full\n");
        return 0;
    }
    // Starts as zeros, so missing context tokens stay 0 and a short result ends at its first zero
    // phone index.
    int32_t rule[KLMR_APHONE_RULE_SZ] = {0};
    int cl = text_len(context, clen);
    int pos = 0;
    // Tokens fill the slots from left to right whatever they are, so the text must have the shape
    // of its type in KLMR_APHONE_REGX; rule_matches relies on those fixed positions.
    for (int t = 0; t < KLMR_APHONE_NO_CONTEXT; t++) {
        int ts, tl;
        pos = next_token(context, cl, pos, &ts, &tl);
        if (tl == 0)
            break;
        // The word boundary is stored as -1 to keep it apart from phone indices and from the 0 of
        // an empty slot.
        if (tl == 1 && context[ts] == '|')
            rule[t] = -1;
        else
            rule[t] = KLMR_voice_phone2pidx(v, context + ts, tl);
    }
    int rl = text_len(result, rlen);
    pos = 0;
    for (int t = 0; t < KLMR_APHONE_NO_RESULT; t++) {
        int ts, tl;
        pos = next_token(result, rl, pos, &ts, &tl);
        if (tl == 0)
            break;
        // One trailing digit is taken as the stress and removed from the name: "e1" is looked up
        // as "e" with stress 1, while "t" gets stress 0. A token that is only a digit leaves no
        // name and stores index 0, which ends the result when it is applied.
        char last = result[ts + tl - 1];
        int stress = 0;
        if (last >= '0' && last <= '9') {
            stress = last - '0';
            tl--;
        }
        rule[KLMR_APHONE_NO_CONTEXT + 2 * t] = tl > 0 ? KLMR_voice_phone2pidx(v, result + ts, tl) : 0;
        rule[KLMR_APHONE_NO_CONTEXT + 2 * t + 1] = stress;
    }
    // The finished rule is copied in as a whole, and only then does used make it visible to match.
    memcpy(rec->rules + slot * KLMR_APHONE_RULE_SZ, rule, sizeof rule);
    rec->used[type] += 1;
    return 1;
}

int KLMR_voice_aphone_apply_all(KLMR_spurt *spurt)
{
    if (spurt == nullptr || !_syl_ready(spurt))
        return 0;
    KLMR_voice *v = spurt->voice;
    int i = 0;
    while (i < spurt->no_phones) {
        // Fetched afresh in every round, because insertions and deletions below change the phone
        // array.
        const KLMR_spurt_phone *ph = &spurt->phones[i];
        if (ph->pidx <= v->no_rphones) {
            i++;
            continue;
        }
        // Rewriting runs left to right, so prev is the phone as already rewritten, while next is
        // still in its original form and may itself be an archiphone. Neighbours are taken across
        // word boundaries; 0 stands for the edge of the utterance.
        int prev = i > 0 ? spurt->phones[i - 1].pidx : 0;
        int next = i + 1 < spurt->no_phones ? spurt->phones[i + 1].pidx : 0;
        // A phone without a valid word index stays in the middle class and can only match
        // context-free rules.
        int cls = 2;
        int w = ph->word;
        if (w >= 0 && w < spurt->no_words) {
            const KLMR_spurt_words *wd = &spurt->words[w];
            if (i == wd->phone_first + wd->phone_no - 1)
                cls = 0;  // also for a one-phone word
            else if (i == wd->phone_first)
                cls = 1;
        }
        const int32_t *res = match(find_record(v, ph->pidx), cls, prev, next);
        // A non-zero first index is a replacement; 0, whether from a rule with an empty result or
        // from no match, removes the phone.
        if (res[0] != 0) {
            spurt->phones[i].pidx = res[0];
            spurt->phones[i].stress = static_cast<uint8_t>(res[1] & 0xff);
            int added = 0;
            // The first pair overwrites the archiphone and the others are inserted after it. For
            // pairs (5,1) (9,0) (0,0), phone i becomes 5 with stress 1, one insertion brings in 9,
            // and i moves on by 2. A failed insertion keeps what has been placed so far.
            for (int r = 1; r < KLMR_APHONE_NO_RESULT && res[2 * r] != 0; r++) {
                if (!KLMR_spurt_insert_phone(spurt, i + added, res[2 * r], res[2 * r + 1], 1))
                    break;
                added++;
            }
            // Steps over the inserted phones too, so a rule's output is not rewritten again.
            i += 1 + added;
        } else if (!KLMR_spurt_delete_phone(spurt, i)) {
            i++;  // cannot happen for a valid index; never loop forever
        }
    }
    return spurt->no_phones;
}

int KLMR_voice_aphone_desc_sz(const KLMR_voice *v)
{
    (void)v;
    return 1;
}

int32_t *KLMR_voice_aphone_fill_desc(const KLMR_voice *v, int32_t *out)
{
    if (out == nullptr)
        return nullptr;
    // The length is given in ints, the unit named by the type code that follows, whereas
    // KLMR_voice_aphone_data_sz counts bytes.
    out[0] = static_cast<int32_t>(part_ints(v));
    out[1] = 1;  // int32
    return out + 2;
}

int KLMR_voice_aphone_data_sz(const KLMR_voice *v)
{
    if (v == nullptr || v->aphones == nullptr || v->no_aphones <= 0)
        return 0;
    int64_t bytes = 4 * part_ints(v);
    // A part too large for an int is reported as 0, and KLMR_voice_aphone_fill_data then writes
    // nothing.
    return bytes > INT32_MAX ? 0 : static_cast<int>(bytes);
}

unsigned char *KLMR_voice_aphone_fill_data(const KLMR_voice *v, void *out)
{
    unsigned char *p = static_cast<unsigned char *>(out);
    if (p == nullptr || KLMR_voice_aphone_data_sz(v) == 0)
        return p;
    int64_t n = record_count(v);
    for (int64_t k = 0; k < n; k++) {
        const KLMR_voice_aphone *r = v->aphones + k;
        // The header order, id, total, the seven first values and the seven used values, must
        // match what new_const_limit reads. Capacities are not stored, so a loaded record has
        // none.
        int32_t head[kHeadInts];
        head[0] = r->id;
        head[1] = r->total;
        memcpy(head + 2, r->first, sizeof r->first);
        memcpy(head + 2 + KLMR_APHONE_NO_RULES, r->used, sizeof r->used);
        memcpy(p, head, sizeof head);
        p += sizeof head;
        size_t bytes = sizeof(int32_t) * KLMR_APHONE_RULE_SZ * static_cast<size_t>(r->total);
        if (bytes > 0) {
            // Slots without a rule array are written as zeros, so the bytes produced still agree
            // with the total in the header and with KLMR_voice_aphone_data_sz.
            if (r->rules != nullptr)
                memcpy(p, r->rules, bytes);
            else
                memset(p, 0, bytes);
        }
        p += bytes;
    }
    return p;
}

KLMR_voice_aphone *KLMR_voice_aphone_new_const(KLMR_voice *v, const void *image)
{
    // No size is known here, so the length checks cannot fail and the caller must pass a complete
    // part. The checks on slot counts and ranges still apply.
    return new_const_limit(v, image, INT64_MAX);
}

KLMR_voice_aphone *KLMR_voice_aphone_new_const_sz(KLMR_voice *v, const void *image, int size)
{
    if (size < 0)
        return nullptr;
    return new_const_limit(v, image, size);
}

void KLMR_voice_aphone_delete(KLMR_voice *v)
{
    if (v == nullptr || v->aphones == nullptr)
        return;
    AphoneBlock *b = block_of(v->aphones);
    // Only a voice being built has rule arrays of its own; otherwise they lie inside the image and
    // must not be freed. The loop uses the block's own count, so every record is reached even if
    // no_aphones is smaller.
    if (v->kind == KLMR_VOICE_BUILDING) {
        for (int64_t k = 0; k < b->count; k++)
            KLUX_free(v->aphones[k].rules);
    }
    // The allocation starts at the header, so the block is freed and not the record pointer.
    KLUX_free(b);
    v->aphones = nullptr;
}

int TEMP_aphone_print(const KLMR_voice *v)
{
    int64_t n = record_count(v);
    for (int64_t k = 0; k < n; k++) {
        const KLMR_voice_aphone *r = v->aphones + k;
        // The name comes from the record's position, by the reverse of the numbering in
        // find_record, and not from the stored id.
        printf("Rules for: %s\n",
               KLMR_voice_pidx2phone(v, static_cast<int>(v->no_rphones + 1 + k)));
        for (int t = 0; t < KLMR_APHONE_NO_RULES; t++) {
            printf("Rule: %s\n", KLMR_APHONE_REGX[t]);
            for (int j = 0; j < r->used[t] && r->rules != nullptr; j++) {
                int64_t slot = static_cast<int64_t>(r->first[t]) + j;
                if (slot < 0 || slot >= r->total)
                    break;
                const int32_t *rule = r->rules + slot * KLMR_APHONE_RULE_SZ;
                for (int c = 0; c < KLMR_APHONE_NO_CONTEXT; c++) {
                    // Turns the stored codes back into text: -1 is the boundary and 0 an unused
                    // slot, neither of which is a phone to look up.
                    const char *s = rule[c] == -1 ? "|"
                                    : rule[c] == 0 ? ""
                                                   : KLMR_voice_pidx2phone(v, rule[c]);
                    printf("%s ", s);
                }
                printf("-> ");
                for (int p = 0; p < KLMR_APHONE_NO_RESULT; p++) {
                    const int32_t *pair = rule + KLMR_APHONE_NO_CONTEXT + 2 * p;
                    // Index 0 ends the result, as it does when the rule is applied.
                    if (pair[0] == 0)
                        break;
                    printf("%s%d ", KLMR_voice_pidx2phone(v, pair[0]), pair[1]);
                }
                printf("\n");
            }
        }
    }
    return static_cast<int>(n);
}

}  // extern "C"
