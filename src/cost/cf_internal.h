/* Helpers shared by the cost-function sources (library-internal). */
#ifndef TESSALINE_SRC_CF_INTERNAL_H
#define TESSALINE_SRC_CF_INTERNAL_H

#include <string.h>

#include "src/cost/cf.h"

namespace cfi {

/* Length of a (text, len) argument: len bytes or up to a NUL, whichever
 * comes first; a negative len means up to the NUL; NULL text is empty. */
inline int text_len(const char *s, int len)
{
    if (s == NULL)
        return 0;
    if (len < 0)
        return (int)strlen(s);
    const void *nul = memchr(s, 0, (size_t)len);
    return nul ? (int)((const char *)nul - s) : len;
}

/* A bounded NUL-terminated copy of a text for log messages. */
struct Text {
    char buf[512];
    Text(const char *s, int len)
    {
        len = text_len(s, len);
        if (len > (int)sizeof buf - 1)
            len = (int)sizeof buf - 1;
        if (len > 0)
            memcpy(buf, s, (size_t)len);
        buf[len > 0 ? len : 0] = '\0';
    }
    const char *c_str() const { return buf; }
};

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

/* Next whitespace-separated token of s[0..len) at or after *pos; false at
 * the end.  Sets *start and *tlen. */
inline bool next_token(const char *s, int len, int *pos, int *start, int *tlen)
{
    int i = *pos;
    while (i < len && is_ws(s[i]))
        i++;
    if (i >= len)
        return false;
    int b = i;
    while (i < len && !is_ws(s[i]))
        i++;
    *start = b;
    *tlen = i - b;
    *pos = i;
    return true;
}

inline int count_tokens(const char *s, int len)
{
    int pos = 0, st, tl, n = 0;
    while (next_token(s, len, &pos, &st, &tl))
        n++;
    return n;
}

/* Index + 1 of the named cost function, 0 when absent. */
inline int cf_id(const KLMR_cfmgr *m, const char *name, int len)
{
    len = text_len(name, len);
    if (m == NULL || m->names == NULL || len <= 0)
        return 0;
    int id = KLUX_dict_lookup_word(m->names, name, len);
    return (id >= 1 && id <= m->no_cfs) ? id : 0;
}

/* The metric call of cost function i: a target cost function reads both
 * rows at its entries, a join reads its pre features in row A and its
 * post features in row B. */
inline float metric(const KLMR_cfmgr *m, KLMR_dm_function fn, int i, const int32_t *ra,
                    const int32_t *rb, const int32_t *params)
{
    const KLMR_cf *cf = &m->cfs[i];
    const int32_t *offa = m->feat_offsets + cf->feat_idx;
    const int32_t *offb = i >= m->no_tgts ? offa + cf->no_feats : offa;
    return fn(cf, offa, offb, ra, rb, params + cf->param_idx);
}

}  // namespace cfi

/* Structural check of a manager's records against the metric catalogue,
 * its own counts and its matrices; true when every index is in range. */
bool _cfmgr_records_ok(const KLMR_cfmgr *m);

#endif
