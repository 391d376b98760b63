// Audio library: named prerecorded clips of a voice, and its image section.
#include "src/audio/abuf_library.h"

#include <stdlib.h>
#include <string.h>

#include "src/audio/abuf_image.h"
#include "src/voice/voice.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/oswrappers.h"

namespace {

// Keeps clips and descriptions in two parallel arrays, with a dictionary mapping each name to a
// 1-based index, so index i belongs to slot i - 1 of both. KLMR_abuf_library_add copies its input
// and fills or replaces a slot, and the getters accept a voice that has no library. For storage,
// the size, descriptor and fill functions follow the order in which build_const reads:
// descriptions, dictionary, clips. A library built over an image borrows its descriptions and
// samples from it, and owns_slot tells such slots from owned ones before a description is freed.
const int32_t LIB_STEP = 100;
const int64_t MAX_I32 = 0x7fffffff;

int64_t round4(int64_t v) { return (v + 3) & ~(int64_t)3; }

// Counts one NUL per clip and takes a missing description as an empty one.
// KLMR_abuf_library_fill_data must make the same choice, or the sizes would disagree with the
// bytes written.
int64_t descriptions_sz(const KLMR_abuf_library *lib) {
    int64_t d = 0;
    for (int32_t i = 0; i < lib->count; i++)
        d += (int64_t)strlen(lib->descriptions[i] ? lib->descriptions[i] : "") + 1;
    return d;
}

// Whether the library owns the description of a slot: an added clip is an
// owned copy (sample capacity above 0); an image-built clip and its
// description lie in the image.
bool owns_slot(const KLMR_abuf *clip) { return clip && clip->wav_alloc != 0; }

// Makes sure slot count exists. Both new arrays are allocated before the old ones are touched, so
// a failure leaves the library as it was. Only the pointers move; clips and descriptions stay
// where they are.
bool grow_slots(KLMR_abuf_library *lib) {
    if (lib->count < lib->capacity) return true;
    if (lib->capacity > MAX_I32 - LIB_STEP) return false;
    int32_t cap = lib->capacity + LIB_STEP;
    KLMR_abuf **c = (KLMR_abuf **)KLUX_calloc(sizeof(KLMR_abuf *), (size_t)cap);
    char **d = (char **)KLUX_calloc(sizeof(char *), (size_t)cap);
    if (!c || !d) {
        KLUX_free(c);
        KLUX_free(d);
        return false;
    }
    if (lib->count > 0) {
        memcpy(c, lib->clips, sizeof(KLMR_abuf *) * (size_t)lib->count);
        memcpy(d, lib->descriptions, sizeof(char *) * (size_t)lib->count);
    }
    KLUX_free(lib->clips);
    KLUX_free(lib->descriptions);
    lib->clips = c;
    lib->descriptions = d;
    lib->capacity = cap;
    return true;
}

const KLMR_abuf_library *lib_of(const KLMR_voice *v) { return v ? v->audiolib : NULL; }

// Length of the text up to its first NUL or len, whichever comes first, so the text needs no
// terminator within len bytes. NULL and a length of 0 or less give 0.
int32_t measure(const char *s, int32_t len) {
    if (!s || len <= 0) return 0;
    return (int32_t)strnlen(s, (size_t)len);
}

// Reads the section front to back with pos as the running offset. Bounded mode limits each step to
// size; otherwise the image's own counts and terminators decide where the reading ends.
KLMR_abuf_library *build_const(const unsigned char *img, int64_t size, bool bounded) {
    if (!img || (bounded && size < 4)) return NULL;
    int32_t n;
    memcpy(&n, img, 4);
    // Every clip needs a description byte and a buffer image of 20 bytes.
    if (n < 0 || (bounded && (int64_t)n * 21 > size - 4)) return NULL;
    KLMR_abuf_library *lib = (KLMR_abuf_library *)KLUX_calloc(sizeof(KLMR_abuf_library), 1);
    if (!lib) return NULL;
    if (n > 0) {
        lib->clips = (KLMR_abuf **)KLUX_calloc(sizeof(KLMR_abuf *), (size_t)n);
        lib->descriptions = (char **)KLUX_calloc(sizeof(char *), (size_t)n);
        if (!lib->clips || !lib->descriptions) goto fail;
    }
    lib->capacity = n;
    {
        int64_t pos = 4;
        for (int32_t i = 0; i < n; i++) {
            const char *d = (const char *)img + pos;
            size_t len;
            if (bounded) {
                const void *nul = memchr(d, 0, (size_t)(size - pos));
                if (!nul) goto fail;
                len = (size_t)((const char *)nul - d);
            } else {
                len = strlen(d);
            }
            // The description is used where it lies in the image, so the library must not free it.
            lib->descriptions[i] = (char *)d;
            pos += (int64_t)len + 1;
        }
        // pos includes the 4-byte count, which does not alter the padding. Descriptions "abc" and
        // "" take 5 bytes, so pos goes from 9 to 12, matching the 3 zero bytes the writer adds.
        pos = round4(pos);
        if (bounded && pos > size) goto fail;
        lib->names = bounded ? KLUX_dict_new_const_sz(img + pos, (int)(size - pos))
                             : KLUX_dict_new_const(img + pos);
        // The dictionary must name exactly the clips that follow.
        if (!lib->names || lib->names->mode == KLUX_DICT_INVALID ||
            KLUX_dict_size(lib->names) != n)
            goto fail;
        pos += KLUX_dict_data_sz(lib->names);
        for (int32_t i = 0; i < n; i++) {
            if (bounded && pos >= size) goto fail;
            KLMR_abuf *clip = bounded ? KLMR_abuf_new_const_sz(img + pos, (int32_t)(size - pos))
                                      : KLMR_abuf_new_const(img + pos);
            if (!clip) goto fail;
            lib->clips[i] = clip;
            // Raised clip by clip, so that on a later failure KLMR_abuf_library_delete visits just
            // the clips already built.
            lib->count = i + 1;
            // The clip image stores no length of its own; its size is worked out again from the
            // counts the clip took over, which gives the start of the next one.
            pos += KLMR_abuf_data_sz(clip);
        }
        lib->count = n;
    }
    return lib;
fail:
    // Nothing of the image is freed: image-built clips own no samples.
    KLMR_abuf_library_delete(lib);
    return NULL;
}

}  // namespace

extern "C" {

// The two arrays stay NULL with capacity 0 until the first add calls grow_slots.
KLMR_abuf_library *KLMR_abuf_library_new(void) {
    KLMR_abuf_library *lib = (KLMR_abuf_library *)KLUX_calloc(sizeof(KLMR_abuf_library), 1);
    if (!lib) return NULL;
    lib->names = KLUX_dict_new_empty(0);
    if (!lib->names) {
        KLUX_free(lib);
        return NULL;
    }
    return lib;
}

void KLMR_abuf_library_delete(KLMR_abuf_library *lib) {
    if (!lib) return;
    for (int32_t i = 0; i < lib->count; i++) {
        KLMR_abuf *clip = lib->clips ? lib->clips[i] : NULL;
        // Ownership is read from the clip, so the description has to be dealt with before the clip
        // is deleted.
        if (owns_slot(clip)) KLUX_free(lib->descriptions[i]);
        KLMR_abuf_delete(clip);
    }
    KLUX_free(lib->clips);
    KLUX_free(lib->descriptions);
    KLUX_dict_delete(lib->names);
    KLUX_free(lib);
}

// Builds the complete new slot first, then asks the dictionary for its index, and only then
// changes the arrays. A refused call can still leave a new empty library on the voice.
int32_t KLMR_abuf_library_add(KLMR_voice *voice, const KLMR_abuf *abuf, const char *name,
                              int32_t name_len, const char *description,
                              int32_t description_len) {
    if (!voice || !abuf) return 0;
    int32_t nlen = measure(name, name_len);
    if (nlen <= 0) return 0;
    if (!voice->audiolib) {
        voice->audiolib = KLMR_abuf_library_new();
        if (!voice->audiolib) return 0;
    }
    KLMR_abuf_library *lib = voice->audiolib;
    if (!lib->names) return 0;

    // Everything that can fail comes before the dictionary learns the name.
    KLMR_abuf *clip = KLMR_abuf_copy(abuf);
    // An added clip always owns a sample array: that marks it (and its
    // description) as owned by the library.
    if (clip && clip->wav_alloc == 0) KLMR_abuf_wav_extend(clip, 1);
    int32_t dlen = measure(description, description_len);
    char *desc = (char *)KLUX_malloc((size_t)dlen + 1);
    // One exit for all failures up to here. The slot is reserved even when the name turns out to
    // exist, because that is not known yet.
    if (!clip || clip->wav_alloc == 0 || !desc || !grow_slots(lib)) {
        KLMR_abuf_delete(clip);
        KLUX_free(desc);
        return 0;
    }
    if (dlen > 0) memcpy(desc, description, (size_t)dlen);

    // A read-only dictionary takes no new names but still finds old ones,
    // whose clips may be replaced.
    int32_t id = KLUX_dict_add_entry(lib->names, name, nlen);
    if (id == 0) id = KLUX_dict_lookup_word(lib->names, name, nlen);
    // Only the size of the id matters: 3 and -3 both give slot 2. An id of 0 gives -1, which the
    // next test refuses.
    int32_t i = abs(id) - 1;
    // A slot equal to count is the next free one, which grow_slots has reserved. Anything higher
    // would leave a gap in the arrays.
    if (id == 0 || i > lib->count) {
        KLMR_abuf_delete(clip);
        KLUX_free(desc);
        return 0;
    }
    if (i < lib->count) {
        KLMR_abuf *old = lib->clips[i];
        // The new copies already exist, so the old pair can go. A description lying in an image is
        // left alone.
        if (owns_slot(old)) KLUX_free(lib->descriptions[i]);
        KLMR_abuf_delete(old);
    } else {
        lib->count++;
    }
    lib->clips[i] = clip;
    lib->descriptions[i] = desc;
    return 1;
}

KLMR_abuf *KLMR_abuf_library_get(const KLMR_voice *voice, const char *name, int32_t name_len) {
    const KLMR_abuf_library *lib = lib_of(voice);
    int32_t nlen = measure(name, name_len);
    if (!lib || !lib->names || nlen <= 0) return NULL;
    // An unknown name looks up as 0, giving slot -1 and so NULL.
    int32_t i = abs(KLUX_dict_lookup_word(lib->names, name, nlen)) - 1;
    if (i < 0 || i >= lib->count) return NULL;
    return lib->clips[i];
}

int32_t KLMR_abuf_library_size(const KLMR_voice *voice) {
    const KLMR_abuf_library *lib = lib_of(voice);
    return lib ? lib->count : 0;
}

const char *KLMR_abuf_library_get_name(const KLMR_voice *voice, int32_t i) {
    const KLMR_abuf_library *lib = lib_of(voice);
    if (!lib || !lib->names || i < 0 || i >= lib->count) return KLUX_EMPTY_STRING;
    // Callers count from 0, the dictionary from 1.
    return KLUX_dict_lookup_index(lib->names, i + 1);
}

const char *KLMR_abuf_library_get_description(const KLMR_voice *voice, int32_t i) {
    const KLMR_abuf_library *lib = lib_of(voice);
    if (!lib || i < 0 || i >= lib->count || !lib->descriptions[i]) return KLUX_EMPTY_STRING;
    return lib->descriptions[i];
}

// Counted in descriptor pairs: one for the clip count, one for the descriptions, then those of the
// dictionary and four per clip.
int32_t KLMR_abuf_library_desc_sz(const KLMR_abuf_library *lib) {
    if (!lib || !lib->names) return 4;
    return 2 + KLUX_dict_desc_sz(lib->names) + 4 * lib->count;
}

int32_t *KLMR_abuf_library_fill_desc(const KLMR_abuf_library *lib, int32_t *out) {
    if (!lib || !lib->names) {
        // Four pairs describing an empty section: a count, no description bytes, and an int32 and
        // no bytes for the dictionary. They match the 8 zero bytes KLMR_abuf_library_fill_data
        // writes in this case.
        const int32_t empty[8] = {1, 1, 0, 0, 1, 1, 0, 0};
        memcpy(out, empty, sizeof(empty));
        return out + 8;
    }
    out[0] = 1;
    out[1] = 1;
    out[2] = (int32_t)round4(descriptions_sz(lib));
    out[3] = 0;
    out = KLUX_dict_fill_desc(lib->names, out + 4);
    for (int32_t i = 0; i < lib->count; i++) out = KLMR_abuf_fill_desc(lib->clips[i], out);
    return out;
}

int32_t KLMR_abuf_library_data_sz(const KLMR_abuf_library *lib) {
    if (!lib || !lib->names) return 8;  // a zero count and an empty dictionary
    int64_t n = 4 + round4(descriptions_sz(lib)) + KLUX_dict_data_sz(lib->names);
    for (int32_t i = 0; i < lib->count; i++) n += KLMR_abuf_data_sz(lib->clips[i]);
    return n > MAX_I32 ? (int32_t)MAX_I32 : (int32_t)n;
}

// Writes exactly the sections that KLMR_abuf_library_data_sz adds up, so out needs that much room.
// The order must stay in step with build_const, which finds each section by the size of those
// before it.
unsigned char *KLMR_abuf_library_fill_data(const KLMR_abuf_library *lib, void *out) {
    unsigned char *p = (unsigned char *)out;
    if (!lib || !lib->names) {
        memset(p, 0, 8);
        return p + 8;
    }
    memcpy(p, &lib->count, 4);
    p += 4;
    int64_t d = 0;
    for (int32_t i = 0; i < lib->count; i++) {
        const char *s = lib->descriptions[i] ? lib->descriptions[i] : "";
        size_t len = strlen(s) + 1;
        memcpy(p, s, len);
        p += len;
        d += (int64_t)len;
    }
    size_t pad = (size_t)(round4(d) - d);
    memset(p, 0, pad);
    p += pad;
    p = KLUX_dict_fill_data(lib->names, p);
    for (int32_t i = 0; i < lib->count; i++) p = KLMR_abuf_fill_data(lib->clips[i], p);
    return p;
}

KLMR_abuf_library *KLMR_abuf_library_new_const(const void *image) {
    return build_const((const unsigned char *)image, MAX_I32, false);
}

KLMR_abuf_library *KLMR_abuf_library_new_const_sz(const void *image, int32_t size) {
    return build_const((const unsigned char *)image, size, true);
}

}  // extern "C"
