// Audio buffer: samples, transcription entries with their string pool, and
// one request record per phone entry.
#include "src/audio/abuf.h"

#include <stdio.h>
#include <string.h>

#include "toolkit/floatarray.h"
#include "toolkit/intarray.h"
#include "toolkit/oswrappers.h"

namespace {

// Growth steps and the sizes that clear keeps for reuse.
const int32_t TRANS_STEP = 300;
const int32_t DSPREQ_STEP = 200;
const int32_t POOL_STEP = 2000;
const int32_t WAV_STEP_SECONDS = 10;
const int64_t WAV_KEEP_SECONDS = 60;
const int32_t POOL_KEEP = 8000;
const int32_t TRANS_KEEP = 1200;
const int32_t DSPREQ_KEEP = 800;

const int32_t MAX_I32 = 0x7fffffff;

// A phone name carries a 2-character suffix (stress character, syllable
// position) when it is longer than 2 characters and its next-to-last
// character is a decimal digit or a blank.
bool has_suffix(const char *name, int32_t len) {
    if (len <= 2) return false;
    char c = name[len - 2];
    return (c >= '0' && c <= '9') || c == ' ';
}

// The pool copy of an entry's name: the full name of a phone with suffix,
// otherwise the name itself.
char **pool_slot(KLMR_abuf_trans *e) {
    return e->fullname ? &e->fullname : &e->name;
}

bool in_block(const void *p, const void *base, size_t n) {
    uintptr_t a = (uintptr_t)p, b = (uintptr_t)base;
    return base && a >= b && a < b + n;
}

// Grows the entry array to hold at least one more entry.
bool grow_trans(KLMR_abuf *ab) {
    if (ab->trans_sz < ab->trans_alloc) return true;
    if (ab->trans_alloc > MAX_I32 - TRANS_STEP) return false;
    int32_t cap = ab->trans_alloc + TRANS_STEP;
    KLMR_abuf_trans *t =
        (KLMR_abuf_trans *)KLUX_calloc(sizeof(KLMR_abuf_trans), (size_t)cap);
    if (!t) return false;
    if (ab->trans && ab->trans_sz > 0)
        memcpy(t, ab->trans, sizeof(KLMR_abuf_trans) * (size_t)ab->trans_sz);
    KLUX_free(ab->trans);
    ab->trans = t;
    ab->trans_alloc = cap;
    return true;
}

// Grows the request array so that record k exists; every phone entry's
// request pointer moves to the same index in the new array.
bool grow_dspreq(KLMR_abuf *ab, int32_t k) {
    if (k < ab->dspreq_alloc) return true;
    if (ab->dspreq_alloc > MAX_I32 - DSPREQ_STEP) return false;
    int32_t cap = ab->dspreq_alloc + DSPREQ_STEP;
    KLMR_abuf_dspreq *r =
        (KLMR_abuf_dspreq *)KLUX_calloc(sizeof(KLMR_abuf_dspreq), (size_t)cap);
    if (!r) return false;
    KLMR_abuf_dspreq *old = ab->dspreq;
    if (old && ab->dspreq_alloc > 0)
        memcpy(r, old, sizeof(KLMR_abuf_dspreq) * (size_t)ab->dspreq_alloc);
    for (int32_t i = 0; i < ab->trans_sz; i++) {
        KLMR_abuf_trans *e = &ab->trans[i];
        if (e->dspreq && in_block(e->dspreq, old, sizeof(KLMR_abuf_dspreq) * (size_t)ab->dspreq_alloc))
            e->dspreq = r + (e->dspreq - old);
    }
    KLUX_free(old);
    ab->dspreq = r;
    ab->dspreq_alloc = cap;
    return true;
}

// Grows the pool so that need more bytes plus a terminating zero fit; every
// entry's pool pointer moves to the same offset. *name is re-pointed when it
// lies in the old pool (a caller appending a name of this very buffer).
bool grow_pool(KLMR_abuf *ab, int32_t need, const char **name) {
    if ((int64_t)ab->pool_sz + need + 1 < (int64_t)ab->pool_alloc) return true;
    int64_t step = need + 1 > POOL_STEP ? need + 1 : POOL_STEP;
    int64_t base = ab->pool_alloc > ab->pool_sz ? ab->pool_alloc : ab->pool_sz;
    int64_t cap = base + step;
    if (cap > MAX_I32) return false;
    char *p = (char *)KLUX_malloc((size_t)cap);
    if (!p) return false;
    char *old = ab->pool;
    if (old && ab->pool_sz > 0) memcpy(p, old, (size_t)ab->pool_sz);
    // A borrowed pool reaches at least pool_sz bytes.
    size_t oldn = ab->pool_alloc ? (size_t)ab->pool_alloc : (size_t)ab->pool_sz;
    for (int32_t i = 0; i < ab->trans_sz; i++) {
        char **slot = pool_slot(&ab->trans[i]);
        if (*slot && in_block(*slot, old, oldn)) *slot = p + (*slot - old);
    }
    if (name && *name && in_block(*name, old, oldn)) *name = p + (*name - old);
    if (ab->pool_alloc) KLUX_free(old);
    ab->pool = p;
    ab->pool_alloc = (int32_t)cap;
    return true;
}

void free_private_names(KLMR_abuf *ab) {
    for (int32_t i = 0; i < ab->trans_sz; i++) {
        KLMR_abuf_trans *e = &ab->trans[i];
        if (e->fullname) {
            KLUX_free(e->name);
            e->name = NULL;
            e->fullname = NULL;
        }
    }
}

}  // namespace

extern "C" {

KLMR_abuf *KLMR_abuf_new(int32_t srate) {
    KLMR_abuf *ab = (KLMR_abuf *)KLUX_calloc(sizeof(KLMR_abuf), 1);
    if (!ab) return NULL;
    ab->srate = srate;
    ab->cap_values = KLUX_floatarray_new();
    ab->cap_ends = KLUX_intarray_new();
    ab->cap_samples = KLUX_floatarray_new();
    if (!ab->cap_values || !ab->cap_ends || !ab->cap_samples) {
        KLMR_abuf_delete(ab);
        return NULL;
    }
    return ab;
}

void KLMR_abuf_delete(KLMR_abuf *ab) {
    if (!ab) return;
    if (ab->wav_alloc) KLUX_free(ab->wav);
    free_private_names(ab);
    if (ab->pool_alloc) KLUX_free(ab->pool);
    KLUX_free(ab->trans);
    KLUX_free(ab->dspreq);
    if (ab->cap_values) KLUX_floatarray_delete(ab->cap_values);
    if (ab->cap_ends) KLUX_intarray_delete(ab->cap_ends);
    if (ab->cap_samples) KLUX_floatarray_delete(ab->cap_samples);
    KLUX_free(ab);
}

void KLMR_abuf_clear(KLMR_abuf *ab) {
    if (!ab) return;
    ab->wav_sz = 0;
    ab->wav_mk = 0;
    ab->wav_done = 0;

    // Samples: large arrays go back, moderate ones are kept zeroed. A
    // borrowed array is only let go, never written.
    if (ab->wav_alloc == 0) {
        ab->wav = NULL;
    } else if ((int64_t)ab->wav_alloc > WAV_KEEP_SECONDS * ab->srate) {
        KLUX_free(ab->wav);
        ab->wav = NULL;
        ab->wav_alloc = 0;
    } else {
        memset(ab->wav, 0, sizeof(int16_t) * (size_t)ab->wav_alloc);
    }

    free_private_names(ab);

    ab->pool_sz = 0;
    if (ab->pool_alloc == 0) {
        ab->pool = NULL;  // borrowed: never written
    } else if (ab->pool_alloc > POOL_KEEP) {
        KLUX_free(ab->pool);
        ab->pool = (char *)KLUX_malloc(POOL_STEP);
        ab->pool_alloc = ab->pool ? POOL_STEP : 0;
    } else {
        memset(ab->pool, 0, (size_t)ab->pool_alloc);
    }

    ab->trans_sz = 0;
    if (ab->trans_alloc > TRANS_KEEP) {
        KLUX_free(ab->trans);
        ab->trans = (KLMR_abuf_trans *)KLUX_calloc(sizeof(KLMR_abuf_trans), TRANS_STEP);
        ab->trans_alloc = ab->trans ? TRANS_STEP : 0;
    } else if (ab->trans) {
        memset(ab->trans, 0, sizeof(KLMR_abuf_trans) * (size_t)ab->trans_alloc);
    }
    for (int i = 0; i < 4; i++) ab->type_sz[i] = 0;

    if (ab->dspreq_alloc > DSPREQ_KEEP) {
        KLUX_free(ab->dspreq);
        ab->dspreq = (KLMR_abuf_dspreq *)KLUX_calloc(sizeof(KLMR_abuf_dspreq), DSPREQ_STEP);
        ab->dspreq_alloc = ab->dspreq ? DSPREQ_STEP : 0;
    } else if (ab->dspreq) {
        memset(ab->dspreq, 0, sizeof(KLMR_abuf_dspreq) * (size_t)ab->dspreq_alloc);
    }

    if (ab->cap_values) KLUX_floatarray_clear(ab->cap_values);
    if (ab->cap_ends) KLUX_intarray_clear(ab->cap_ends);
    if (ab->cap_samples) KLUX_floatarray_clear(ab->cap_samples);
}

int32_t KLMR_abuf_wav_extend(KLMR_abuf *ab, int32_t n) {
    if (!ab) return 0;
    if (n < 0) n = 0;
    if ((int64_t)ab->wav_sz + n < (int64_t)ab->wav_alloc) return 1;
    // Grow by at least ten seconds of audio (at least one sample).
    int64_t step = (int64_t)WAV_STEP_SECONDS * (ab->srate > 0 ? ab->srate : 0);
    if (step < n) step = n;
    if (step < 1) step = 1;
    // A borrowed array (capacity 0) is copied into an owned one.
    int64_t base = ab->wav_alloc;
    if (base < ab->wav_sz) base = ab->wav_sz;
    int64_t cap = base + step;
    if (cap > MAX_I32) return 0;
    int16_t *w = (int16_t *)KLUX_calloc(sizeof(int16_t), (size_t)cap);
    if (!w) return 0;
    if (ab->wav && ab->wav_sz > 0) memcpy(w, ab->wav, sizeof(int16_t) * (size_t)ab->wav_sz);
    if (ab->wav_alloc) KLUX_free(ab->wav);
    ab->wav = w;
    ab->wav_alloc = (int32_t)cap;
    return 1;
}

int32_t KLMR_abuf_trans_append(KLMR_abuf *ab, const char *name, int32_t len,
                               int32_t type, float start, float end, float mid) {
    if (!ab) return 0;
    // Types 0-3 are counted; anything else would index past the counts.
    if (type < 0 || type > 3) return 0;
    if (!name) name = "";
    if (len < 0) len = 0;
    // Measure the name first: every read below stays within its bytes.
    int32_t n = (int32_t)strnlen(name, (size_t)len);
    if (!(start >= 0.0f)) start = 0.0f;

    // Make all room first, so that a failed allocation changes nothing.
    if (!grow_trans(ab)) return 0;
    int32_t k = ab->type_sz[0];
    if (type == KLMR_ABUF_PHONE && !grow_dspreq(ab, k)) return 0;
    if (!grow_pool(ab, n, &name)) return 0;
    bool split = type == KLMR_ABUF_PHONE && has_suffix(name, n);
    char *priv = NULL;
    if (split) {
        priv = (char *)KLUX_malloc((size_t)n - 1);
        if (!priv) return 0;
        memcpy(priv, name, (size_t)n - 2);
    }

    KLMR_abuf_trans *e = &ab->trans[ab->trans_sz];
    memset(e, 0, sizeof(*e));
    e->type = type;
    e->start = start;
    e->end = end;
    if (type == KLMR_ABUF_PHONE) {
        KLMR_abuf_dspreq *r = &ab->dspreq[k];
        memset(r, 0, sizeof(*r));
        r->start = start;
        r->mid = mid;
        r->end = end;
        e->dspreq = r;
    }
    char *dst = ab->pool + ab->pool_sz;
    memcpy(dst, name, (size_t)n);
    dst[n] = '\0';
    if (split) {
        e->name = priv;
        e->fullname = dst;
    } else {
        e->name = dst;
    }
    ab->type_sz[type]++;
    ab->pool_sz += n + 1;
    ab->trans_sz++;
    return n;
}

KLMR_abuf *KLMR_abuf_append(KLMR_abuf *dst, const KLMR_abuf *src) {
    if (!dst || !src) return dst;
    if (dst == src) {
        // Appending a buffer to itself: work from a snapshot, since growing
        // dst moves the very samples, entries and names being read.
        KLMR_abuf *snap = KLMR_abuf_copy(src);
        if (!snap) return dst;
        KLMR_abuf_append(dst, snap);
        KLMR_abuf_delete(snap);
        return dst;
    }
    double offset = dst->srate > 0 ? (double)dst->wav_sz / (double)dst->srate : 0.0;
    int32_t ns = src->wav_sz;
    if (ns > 0 && src->wav && (int64_t)dst->wav_sz + ns <= MAX_I32 &&
        KLMR_abuf_wav_extend(dst, ns)) {
        memcpy(dst->wav + dst->wav_sz, src->wav, sizeof(int16_t) * (size_t)ns);
        dst->wav_sz += ns;
    }
    for (int32_t i = 0; i < src->trans_sz; i++) {
        const KLMR_abuf_trans *e = &src->trans[i];
        const char *nm = (e->type == KLMR_ABUF_PHONE && e->fullname) ? e->fullname : e->name;
        if (!nm) nm = "";
        double s = e->start, en = e->end;
        KLMR_abuf_trans_append(dst, nm, (int32_t)strlen(nm), e->type, (float)(s + offset),
                               (float)(en + offset), (float)((s + en) / 2.0 + offset));
    }
    return dst;
}

KLMR_abuf *KLMR_abuf_copy(const KLMR_abuf *src) {
    if (!src) return NULL;
    KLMR_abuf *ab = KLMR_abuf_new(src->srate);
    if (!ab) return NULL;
    return KLMR_abuf_append(ab, src);
}

KLMR_abuf *KLMR_abuf_new_pythonstr(const char *bytes, int32_t nbytes, int32_t srate) {
    KLMR_abuf *ab = KLMR_abuf_new(srate);
    if (!ab) return NULL;
    int32_t n = (bytes && nbytes > 0) ? nbytes / 2 : 0;
    if (n > 0) {
        if (!KLMR_abuf_wav_extend(ab, n)) {
            KLMR_abuf_delete(ab);
            return NULL;
        }
        memcpy(ab->wav, bytes, sizeof(int16_t) * (size_t)n);
        ab->wav_sz = n;
    }
    return ab;
}

int32_t KLMR_abuf_wav_sz(const KLMR_abuf *ab) { return ab ? ab->wav_sz : 0; }

int16_t KLMR_abuf_wav(const KLMR_abuf *ab, int32_t i) {
    if (!ab || !ab->wav || i < 0 || i >= ab->wav_sz) return 0;
    return ab->wav[i];
}

int32_t KLMR_abuf_wav_srate(const KLMR_abuf *ab) { return ab ? ab->srate : 0; }
int16_t *KLMR_abuf_wav_data(const KLMR_abuf *ab) { return ab ? ab->wav : NULL; }
int32_t KLMR_abuf_wav_done(const KLMR_abuf *ab) { return ab ? ab->wav_done : 0; }
int32_t KLMR_abuf_wav_mk(const KLMR_abuf *ab) { return ab ? ab->wav_mk : 0; }
int32_t KLMR_abuf_trans_sz(const KLMR_abuf *ab) { return ab ? ab->trans_sz : 0; }

KLMR_abuf_trans *KLMR_abuf_get_trans(const KLMR_abuf *ab, int32_t i) {
    if (!ab || !ab->trans || i < 0 || i >= ab->trans_sz) return NULL;
    return &ab->trans[i];
}

const char *KLMR_abuf_trans_name(const KLMR_abuf_trans *e) {
    return (e && e->name) ? e->name : "";
}

int32_t KLMR_abuf_trans_type(const KLMR_abuf_trans *e) { return e ? e->type : 3; }
float KLMR_abuf_trans_start(const KLMR_abuf_trans *e) { return e ? e->start : -1.0f; }
float KLMR_abuf_trans_end(const KLMR_abuf_trans *e) { return e ? e->end : -1.0f; }

// The suffix sits at the name's length within the full name.
static const char *suffix_of(const KLMR_abuf_trans *e) {
    if (!e || e->type != KLMR_ABUF_PHONE || !e->fullname || !e->name) return NULL;
    size_t n = strlen(e->name);
    size_t f = strlen(e->fullname);
    if (f < n + 2) return NULL;
    return e->fullname + n;
}

char KLMR_abuf_trans_phone_stress(const KLMR_abuf_trans *e) {
    const char *s = suffix_of(e);
    return s ? s[0] : 0;
}

int32_t KLMR_abuf_trans_phone_sylval(const KLMR_abuf_trans *e) {
    const char *s = suffix_of(e);
    return s ? s[1] - '1' : 0;
}

void TEMP_print_abuf_trans(const KLMR_abuf *ab) {
    if (!ab) return;
    for (int32_t i = 0; i < ab->trans_sz; i++) {
        const KLMR_abuf_trans *e = &ab->trans[i];
        int indent = 4 * (e->type >= 0 && e->type <= 3 ? e->type : 0);
        printf("%*s%s %.3f %.3f %d\n", indent, "", KLMR_abuf_trans_name(e), e->start, e->end,
               e->type);
        const KLMR_abuf_dspreq *r = e->dspreq;
        if (e->type == KLMR_ABUF_PHONE && r)
            printf("%.3f %.3f %.3f | %.3f %.3f %.3f %.3f | %.3f %.3f %.3f %.3f\n", r->start,
                   r->mid, r->end, r->unit_dur, r->unit_f0_1, r->unit_f0_2, r->unit_energy,
                   r->dur_mult, r->f0_mult_1, r->f0_mult_2, r->amp_mult);
    }
}

}  // extern "C"
