// Letter-to-sound search, finishing steps and spelling; see lts_search.h.
//
// The search works on any byte string: a character is the run its UTF-8
// lead byte announces, clamped to the word, and stepping back follows the
// previous-character rule (one byte, then up to three continuation bytes).
// Spans are consumed by a loop with an explicit list of pending
// end-anchored pieces, so no word length can exhaust the stack.
#include "src/front/lts_search.h"

#include <stdint.h>
#include <string.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "src/front/lts_private.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/oswrappers.h"

namespace {

bool _is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

int _seqlen(unsigned char c)
{
    if (c < 0xC0)
        return 1;
    if (c < 0xE0)
        return 2;
    if (c < 0xF0)
        return 3;
    if (c < 0xF8)
        return 4;
    if (c < 0xFC)
        return 5;
    return 6;
}

bool _is_ws(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

bool _is_digit(char c) { return c >= '0' && c <= '9'; }

// Growable result text: keeps capacity >= length + 2 in steps of 128.
int _store_result(KLMR_lts_search *s, const std::string &text)
{
    int64_t need = static_cast<int64_t>(text.size()) + 2;
    if (need > INT32_MAX - KLMR_LTS_RESULT_STEP)
        return 0;
    if (s->rescap < need || s->result == nullptr) {
        int64_t cap = s->rescap > 0 ? s->rescap : KLMR_LTS_RESULT_STEP;
        while (cap < need)
            cap += KLMR_LTS_RESULT_STEP;
        char *r = static_cast<char *>(KLUX_calloc(static_cast<size_t>(cap), 1));
        if (r == nullptr)
            return 0;
        KLUX_free(s->result);
        s->result = r;
        s->rescap = static_cast<int32_t>(cap);
    }
    memcpy(s->result, text.data(), text.size());
    s->result[text.size()] = '\0';
    return 1;
}

// Appends a piece of pronunciation: a single space first unless the result
// is empty or the piece starts with "1" (a stress mark joins its phone).
void _append(std::string &out, const char *text)
{
    if (text == nullptr || text[0] == '\0')
        return;
    if (!out.empty() && text[0] != '1')
        out += ' ';
    out += text;
}

struct Token {
    size_t start;
    size_t len;
};

std::vector<Token> _tokens(const std::string &t)
{
    std::vector<Token> v;
    size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && _is_ws(t[i]))
            i++;
        size_t st = i;
        while (i < t.size() && !_is_ws(t[i]))
            i++;
        if (i > st)
            v.push_back({st, i - st});
    }
    return v;
}

// Finishing step 1: a token that repeats the last kept one goes, with the
// white space after it.  Two tokens repeat when they agree up to the kept
// token's first digit and the new one has a digit there too; a kept token
// without digits is repeated only by an identical one.
std::string _regularise(const std::string &t)
{
    std::string out;
    out.reserve(t.size());
    size_t i = 0;
    while (i < t.size() && _is_ws(t[i]))
        out += t[i++];
    std::string kept;
    bool have = false;
    while (i < t.size()) {
        size_t ts = i;
        while (i < t.size() && !_is_ws(t[i]))
            i++;
        size_t te = i;
        while (i < t.size() && _is_ws(t[i]))
            i++;
        const char *tok = t.data() + ts;
        size_t tl = te - ts;
        bool repeat = false;
        if (have) {
            size_t j = 0;
            while (j < kept.size() && !_is_digit(kept[j]))
                j++;
            if (j == kept.size())
                repeat = tl == kept.size() && memcmp(tok, kept.data(), tl) == 0;
            else
                repeat = tl > j && memcmp(tok, kept.data(), j) == 0 && _is_digit(tok[j]);
        }
        if (repeat) {
            // A repeat at the very end leaves no white space behind it.
            if (i == t.size())
                while (!out.empty() && _is_ws(out.back()))
                    out.pop_back();
            continue;
        }
        out.append(t, ts, i - ts);
        kept.assign(tok, tl);
        have = true;
    }
    return out;
}

// Category name of a phone/stress key, "" when the system has none.
const char *_category(const KLMR_lts *lts, const char *key, int len)
{
    if (len <= 0)
        return KLUX_EMPTY_STRING;
    int id = KLUX_dict_lookup_word(lts->keys, key, len);
    if (id < 1 || id > lts->kc || lts->catmap == nullptr)
        return KLUX_EMPTY_STRING;
    return KLUX_dict_lookup_index(lts->cats, lts->catmap[id - 1]);
}

// Finishing steps 2 to 4: stress patterns by chunks of stressed phones,
// the adjacent-"1" rule and the category rewrite.
std::string _restress(const KLMR_lts *lts, std::string t)
{
    // Stressed phones: tokens whose last byte is a digit; that digit is
    // the phone's stress mark.
    std::vector<Token> all = _tokens(t);
    std::vector<Token> stressed;
    for (const Token &k : all)
        if (_is_digit(t[k.start + k.len - 1]))
            stressed.push_back(k);
    size_t n = stressed.size();
    size_t at = 0;
    std::string key;
    while (at < n) {
        size_t rem = n - at;
        size_t c = (rem == 1 || rem == 3) ? rem : 2;
        key.clear();
        for (size_t j = 0; j < c; j++) {
            const Token &k = stressed[at + j];
            key += _category(lts, t.data() + k.start, static_cast<int>(k.len) - 1);
        }
        int pid = key.empty() ? 0
                              : KLUX_dict_lookup_word(lts->patterns, key.data(),
                                                      static_cast<int>(key.size()));
        const int32_t *rec = nullptr;
        if (pid >= 1 && pid <= lts->pc && lts->stress != nullptr)
            rec = lts->stress + static_cast<int64_t>(KLMR_LTS_PATTERN_INTS) * (pid - 1);
        for (size_t j = 0; j < c; j++) {
            char d;
            if (rec != nullptr) {
                int32_t v = rec[1 + j];
                d = v == 1 ? '1' : v == 2 ? '2' : '0';
            } else {
                d = j == 0 ? '1' : '2';
            }
            const Token &k = stressed[at + j];
            t[k.start + k.len - 1] = d;
        }
        at += c;
    }
    for (size_t j = 1; j < n; j++) {
        char &cur = t[stressed[j].start + stressed[j].len - 1];
        char prev = t[stressed[j - 1].start + stressed[j - 1].len - 1];
        if (cur == '1' && prev == '1')
            cur = '2';
    }
    // Category rewrite of whole tokens (stress digit included).
    std::string out;
    out.reserve(t.size());
    size_t pos = 0;
    for (const Token &k : all) {
        out.append(t, pos, k.start - pos);
        const char *cat = _category(lts, t.data() + k.start, static_cast<int>(k.len));
        if (cat[0] != '\0' && cat[0] != '_')
            out += cat;
        else
            out.append(t, k.start, k.len);
        pos = k.start + k.len;
    }
    out.append(t, pos, std::string::npos);
    return out;
}

// Longest word (bytes) of a lexicon; image lexicons read their length array.
int _longest(const KLMR_lexicon *lex)
{
    if (lex == nullptr || lex->form == KLMR_LEXICON_INVALID)
        return 0;
    int m = 0;
    if (lex->form == KLMR_LEXICON_DYNAMIC) {
        int b = 0;
        for (const KLMR_lex_hash_node *e = KLMR_lex_hash_first(lex->hash, &b); e != nullptr;
             e = KLMR_lex_hash_next(lex->hash, e, &b))
            m = e->wlen > m ? e->wlen : m;
    } else if (lex->wlens != nullptr) {
        for (int32_t i = 0; i < lex->no_entries; i++)
            m = lex->wlens[i] > m ? lex->wlens[i] : m;
    }
    return m;
}

// Words longer than this many bytes first measure the lexicons, so that
// the search can stop at pieces no lexicon or fragment key can hold.
const int kMeasureFrom = 64;

struct Candidate {
    int64_t score = 0;
    const char *pron = nullptr;
    bool subword = false;
    bool start = false;  // start-anchored (else end-anchored)
    int bytes = 0;
};

struct Search {
    KLMR_voice *voice;
    const KLMR_lts *lts;
    KLMR_lexicon_search *lx;
    const KLMR_lts_search *s;
    const char *w;
    int n;
    int maxfrag;
    // Longest word of the voice's lexicons and longest fragment key, when
    // measured (long words): longer pieces cannot be found.
    int maxword;
    int maxkey;
    std::string key;
    std::string out;
    std::string trace;
    bool tracing;

    int clen(int i) const
    {
        if (i >= n)
            return 0;
        int l = _seqlen(static_cast<unsigned char>(w[i]));
        return l < n - i ? l : n - i;
    }

    // Start of the character before byte i; -1 when i is 0.
    int prev(int i) const
    {
        if (i <= 0)
            return -1;
        int k = i - 1;
        for (int c = 0; c < 3 && k > 0 && _is_cont(static_cast<unsigned char>(w[k])); c++)
            k--;
        return k;
    }

    bool frag_lookup(const std::string &l, const char *frag, int flen, const std::string &r)
    {
        key.clear();
        key += l;
        key += '_';
        key.append(frag, static_cast<size_t>(flen));
        key += '_';
        key += r;
        return KLMR_lexicon_lookup(lts->frag, lx, key.data(), static_cast<int>(key.size()), "", 0) != 0;
    }

    // Score of the fragment [s0, e0) of k characters.
    Candidate score(int s0, int e0, int k)
    {
        Candidate c;
        std::string L, R;
        if (s0 == 0) {
            L = KLMR_LTS_START_CTX;
        } else {
            int p = prev(s0);
            L.assign(w + p, static_cast<size_t>(s0 - p));
        }
        if (e0 >= n)
            R = KLMR_LTS_END_CTX;
        else
            R.assign(w + e0, static_cast<size_t>(clen(e0)));
        const char *frag = w + s0;
        int flen = e0 - s0;

        bool sub = false;
        int64_t subscore = 0;
        const char *subpron = nullptr;
        if (k >= s->min_subword && flen <= maxword &&
            KLMR_lexmgr_lookup(voice, lx, frag, flen, "", 0)) {
            sub = true;
            subscore = 2 * static_cast<int64_t>(k);
            if (s->weight_subwords)
                subscore *= lx->freq;
            subpron = lx->pron;
        }
        static const std::string wild = KLMR_LTS_WILD_CTX;
        int64_t fragscore = 0;
        // A key holds the fragment, two "_" and two contexts of a byte or more.
        if (static_cast<int64_t>(flen) + 4 > maxkey)
            ;
        else if (frag_lookup(L, frag, flen, R))
            fragscore = 2 * static_cast<int64_t>(k);
        else if (frag_lookup(L, frag, flen, wild) || frag_lookup(wild, frag, flen, R) ||
                 frag_lookup(wild, frag, flen, wild))
            fragscore = k;
        if (fragscore == 0) {
            if (sub) {
                c.score = subscore;
                c.pron = subpron;
                c.subword = true;
            }
            return c;
        }
        if (s->weight_fragments)
            fragscore *= lx->freq;
        if (sub && subscore > k) {
            c.score = subscore;
            c.pron = subpron;
            c.subword = true;
        } else {
            c.score = fragscore;
            c.pron = lx->pron;
        }
        return c;
    }

    // No lexicon word and no fragment key is as long as a piece of this
    // many bytes (nor as any longer one).
    bool hopeless(int bytes) const
    {
        return bytes > maxword && static_cast<int64_t>(bytes) + 4 > maxkey;
    }

    void emit(const Candidate &c)
    {
        if (tracing) {
            trace += c.subword ? '[' : '{';
            trace += c.pron;
            trace += c.subword ? ']' : '}';
        }
        _append(out, c.pron);
    }

    void backoff(int b, int d)
    {
        for (int i = b; i < d;) {
            int l = clen(i);
            if (l > d - i)
                l = d - i;
            int id = KLUX_dict_lookup_word(lts->letters, w + i, l);
            if (id >= 1 && id <= lts->lc && lts->backoff != nullptr && lts->backoff[id - 1] != 0) {
                const char *name = KLMR_voice_pidx2phone(voice, lts->backoff[id - 1]);
                _append(out, name);
                if (tracing) {
                    trace += '<';
                    trace += name;
                    trace += '>';
                }
                if (KLMR_voice_phone_syllabic(voice, name, static_cast<int>(strlen(name))))
                    _append(out, "1");
            }
            i += l;
        }
    }

    // Scores of the candidates anchored at the side of the span that did
    // not move in the last step: a fragment's score depends only on its
    // bytes and their context in the whole word, not on the span.
    std::vector<Candidate> ecache, scache;
    int ecache_d = -1, scache_b = -1;

    Candidate cached(std::vector<Candidate> &cache, int k, int s0, int e0)
    {
        if (static_cast<size_t>(k) <= cache.size())
            return cache[static_cast<size_t>(k) - 1];
        Candidate c = score(s0, e0, k);
        if (static_cast<size_t>(k) == cache.size() + 1)
            cache.push_back(c);
        return c;
    }

    // Spans in the order they were searched, kept to settle the lexicon
    // search record at the end.
    struct Span {
        int b, d;
        bool top;
    };
    std::vector<Span> spans;

    // The lexicon search record must end up holding the result of the last
    // lookup a plain, uncached search makes: the lookups of the last piece
    // it scores (the longest start-anchored one of the last span, else its
    // longest end-anchored one).  The cache and the early stop skip some of
    // those lookups, so that piece is scored again here with every lookup.
    // A piece only writes the record when it is looked up as a word or the
    // fragment lexicon is valid (an invalid one answers without writing).
    void settle_last_lookup()
    {
        const bool frag_writes = lts->frag->form != KLMR_LEXICON_INVALID;
        auto writes = [&](int k) { return frag_writes || k >= s->min_subword; };
        std::vector<std::pair<int, int>> pieces;  // (other end, k)
        for (size_t i = spans.size(); i > 0; i--) {
            const Span &sp = spans[i - 1];
            int found_s0 = -1, found_e0 = -1, found_k = 0;
            // Start-anchored pieces [b, t), the last tried first.
            pieces.clear();
            int upper = sp.top ? prev(sp.d) : sp.d;
            int k = 1;
            for (int t = sp.b + clen(sp.b); t <= upper && t > sp.b && k <= maxfrag; k++) {
                pieces.push_back({t, k});
                if (t >= n)
                    break;
                t += clen(t);
            }
            for (size_t j = pieces.size(); j > 0 && found_k == 0; j--)
                if (writes(pieces[j - 1].second)) {
                    found_s0 = sp.b;
                    found_e0 = pieces[j - 1].first;
                    found_k = pieces[j - 1].second;
                }
            if (found_k == 0) {
                // End-anchored pieces [p, d), the last tried first.
                pieces.clear();
                int lower = sp.top ? sp.b + clen(sp.b) : sp.b;
                k = 1;
                for (int p = prev(sp.d); p >= lower && p >= 0 && k <= maxfrag; k++) {
                    pieces.push_back({p, k});
                    int np = prev(p);
                    if (np < 0 || np >= p)
                        break;
                    p = np;
                }
                for (size_t j = pieces.size(); j > 0 && found_k == 0; j--)
                    if (writes(pieces[j - 1].second)) {
                        found_s0 = pieces[j - 1].first;
                        found_e0 = sp.d;
                        found_k = pieces[j - 1].second;
                    }
            }
            if (found_k != 0) {
                maxword = INT32_MAX;
                maxkey = INT32_MAX;
                score(found_s0, found_e0, found_k);
                return;
            }
        }
    }

    void run()
    {
        std::vector<Candidate> pending;  // end-anchored pieces, innermost last
        int b = 0, d = n;
        bool top = true;
        while (b < d) {
            spans.push_back({b, d, top});
            Candidate best;
            // A fragment of `bytes` bytes anchored at the span's start or end
            // replaces the best one so far when it scores higher.
            auto keep_best = [&best](const Candidate &c, bool start, int bytes) {
                if (c.score > best.score) {
                    best = c;
                    best.start = start;
                    best.bytes = bytes;
                }
            };
            if (ecache_d != d) {
                ecache.clear();
                ecache_d = d;
            }
            if (scache_b != b) {
                scache.clear();
                scache_b = b;
            }
            // End-anchored fragments [p, d), shortest first.
            int lower = top ? b + clen(b) : b;
            int k = 1;
            for (int p = prev(d); p >= lower && p >= 0; k++) {
                if (k > maxfrag || hopeless(d - p))
                    break;
                keep_best(cached(ecache, k, p, d), false, d - p);
                int np = prev(p);
                if (np < 0 || np >= p)
                    break;
                p = np;
            }
            // Start-anchored fragments [b, t), shortest first.
            int upper = top ? prev(d) : d;
            k = 1;
            for (int t = b + clen(b); t <= upper && t > b; k++) {
                if (k > maxfrag || hopeless(t - b))
                    break;
                keep_best(cached(scache, k, b, t), true, t - b);
                if (t >= n)
                    break;
                t += clen(t);
            }
            top = false;
            if (best.score <= 0 || best.bytes <= 0) {
                backoff(b, d);
                break;
            }
            if (best.start) {
                emit(best);
                b += best.bytes;
            } else {
                pending.push_back(best);
                d -= best.bytes;
            }
        }
        for (size_t i = pending.size(); i > 0; i--)
            emit(pending[i - 1]);
        settle_last_lookup();
    }
};

}  // namespace

extern "C" {

KLMR_lts_search *KLMR_lts_search_new(int trace)
{
    KLMR_lts_search *s = static_cast<KLMR_lts_search *>(KLUX_calloc(1, sizeof(KLMR_lts_search)));
    if (s == nullptr)
        return nullptr;
    s->rescap = KLMR_LTS_RESULT_STEP;
    s->result = static_cast<char *>(KLUX_calloc(KLMR_LTS_RESULT_STEP, 1));
    if (trace)
        s->trace = KLMR_buf_new(KLMR_LTS_TRACE_STEP, -1);
    if (s->result == nullptr || (trace && s->trace == nullptr)) {
        KLMR_lts_search_delete(s);
        return nullptr;
    }
    s->min_subword = KLMR_LTS_MIN_SUBWORD;
    return s;
}

void KLMR_lts_search_delete(KLMR_lts_search *s)
{
    if (s == nullptr)
        return;
    KLMR_buf_delete(s->trace);
    KLUX_free(s->result);
    KLUX_free(s);
}

void KLMR_lts_search_reset(KLMR_lts_search *s)
{
    if (s == nullptr)
        return;
    if (s->result != nullptr && s->rescap > 0)
        s->result[0] = '\0';
    if (s->trace != nullptr)
        KLMR_buf_clear(s->trace);
}

const char *KLMR_ltsmgr_trace(const KLMR_lts_search *s)
{
    if (s == nullptr || s->trace == nullptr)
        return KLUX_EMPTY_STRING;
    return KLMR_buf_get(s->trace);
}

int KLMR_ltsmgr_search(KLMR_voice *voice, const char *ltsname, int nlen,
                       KLMR_lexicon_search *lexsrch, KLMR_lts_search *s, const char *word,
                       int wlen)
{
    if (s == nullptr)
        return 0;
    KLMR_lts_search_reset(s);
    if (voice == nullptr || voice->ltsmgr == nullptr || voice->lexmgr == nullptr ||
        lexsrch == nullptr || word == nullptr || s->result == nullptr)
        return 0;
    const KLMR_lts *lts = _lts_choose(voice->ltsmgr, ltsname, nlen);
    if (lts == nullptr || lts->frag == nullptr)
        return 0;
    try {
        Search x{};
        x.voice = voice;
        x.lts = lts;
        x.lx = lexsrch;
        x.s = s;
        x.w = word;
        x.n = _lex_textlen(word, wlen);
        // A stored maximum beyond the builders' limit cannot come from a
        // valid image; capping it keeps each step bounded.
        x.maxfrag = lts->maxfrag < KLMR_LTS_MAX_FRAG ? lts->maxfrag : KLMR_LTS_MAX_FRAG;
        x.tracing = s->trace != nullptr;
        x.maxword = INT32_MAX;
        x.maxkey = INT32_MAX;
        if (x.n > kMeasureFrom) {
            x.maxword = 0;
            for (const KLMR_lexicon *l = voice->lexmgr->first; l != nullptr; l = l->next) {
                int m = _longest(l);
                x.maxword = m > x.maxword ? m : x.maxword;
            }
            x.maxkey = _longest(lts->frag);
        }
        x.run();
        std::string text = _restress(lts, _regularise(x.out));
        if (!_store_result(s, text))
            return 0;
        if (x.tracing && !x.trace.empty())
            KLMR_buf_add(s->trace, x.trace.c_str());
    } catch (const std::bad_alloc &) {
        KLMR_lts_search_reset(s);
        return 0;
    }
    return 1;
}

int KLMR_ltsmgr_spell(KLMR_voice *voice, const char *ltsname, int nlen,
                      KLMR_lexicon_search *lexsrch, KLMR_lts_search *s, const char *word,
                      int wlen)
{
    (void)ltsname;
    (void)nlen;
    if (s == nullptr)
        return 0;
    KLMR_lts_search_reset(s);
    if (voice == nullptr || lexsrch == nullptr || word == nullptr || s->result == nullptr)
        return 0;
    try {
        std::string out;
        int n = _lex_textlen(word, wlen);
        for (int i = 0; i < n;) {
            int l = _seqlen(static_cast<unsigned char>(word[i]));
            if (l > n - i)
                l = n - i;
            if (KLMR_lexmgr_lookup(voice, lexsrch, word + i, l, "letter", 6) ||
                KLMR_lexmgr_lookup(voice, lexsrch, word + i, l, "", 0))
                _append(out, lexsrch->pron);
            i += l;
        }
        if (!_store_result(s, out))
            return 0;
    } catch (const std::bad_alloc &) {
        KLMR_lts_search_reset(s);
        return 0;
    }
    return 1;
}

const char *KLMR_lts_restress(KLMR_voice *voice, const char *ltsname, int nlen,
                              KLMR_lts_search *s)
{
    if (voice == nullptr || voice->ltsmgr == nullptr || s == nullptr || s->result == nullptr)
        return nullptr;
    const KLMR_lts *lts = _lts_choose(voice->ltsmgr, ltsname, nlen);
    if (lts == nullptr)
        return nullptr;
    try {
        if (!_store_result(s, _restress(lts, std::string(s->result))))
            return nullptr;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return s->result;
}

const char *KLMR_lts_regularise(KLMR_voice *voice, const char *ltsname, int nlen,
                                KLMR_lts_search *s)
{
    if (voice == nullptr || voice->ltsmgr == nullptr || s == nullptr || s->result == nullptr)
        return nullptr;
    if (_lts_choose(voice->ltsmgr, ltsname, nlen) == nullptr)
        return nullptr;
    try {
        if (!_store_result(s, _regularise(std::string(s->result))))
            return nullptr;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return s->result;
}

}  // extern "C"
