// WAVE, AIFF and transcription files for audio buffers.
//
// Every size read from a file is bounded by the file's real size; appends
// check the layout they patch before touching it; saves validate the buffer
// before the file is opened (and truncated).
#include "src/audio/waveio.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "src/audio/g711.h"
#include "src/audio/ieee.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/c_locale.h"
#include "toolkit/misc.h"
#include "toolkit/oswrappers.h"

using tessaline_ieee::ConvertFromIeeeExtended;
using tessaline_ieee::ConvertToIeeeExtended;

namespace {

// Turns audio buffers into sound file bytes and back. A save builds the whole file image in memory
// and hands it to one writer, which also frees it. An append opens the file in place, checks
// fields at fixed header offsets, writes the new samples at the end and only then patches the
// sizes. The WAVE loads share one stereo reader, and the WAVE saves without companding share one
// stereo image builder. Transcriptions are read into scratch buffers first and then merged into
// the loaded audio by comparing times.
const int64_t MAX_I32 = 0x7fffffff;
// Each header size is the sum of its chunks: 12 + 24 + 8 = 44 for PCM, 12 + 26 + 12 + 8 = 58 with
// the longer "fmt " and the "fact" chunk, and 12 + 26 + 16 = 54 for AIFF. The image builders must
// write exactly this many bytes before the samples.
const int PCM_HEADER = 44;
const int LAW_HEADER = 58;
const int AIFF_HEADER = 54;

// ---------------------------------------------------------------- bytes

unsigned char *le16(unsigned char *p, int v) {
    // Low byte first, so 0x1234 is stored as 34 12. The returned pointer is just past the field,
    // which lets the image builders chain their writes.
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    return p + 2;
}

// The value is 64 bits wide so that callers can add sizes without overflow; only the low 32 bits
// are stored, so the range must be checked beforehand.
unsigned char *le32(unsigned char *p, int64_t v) {
    uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; i++) p[i] = (unsigned char)(u >> (8 * i));
    return p + 4;
}

unsigned char *be16(unsigned char *p, int v) {
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
    return p + 2;
}

unsigned char *be32(unsigned char *p, int64_t v) {
    uint32_t u = (uint32_t)v;
    // The shifts run 24, 16, 8, 0, putting the high byte first as AIFF requires.
    for (int i = 0; i < 4; i++) p[i] = (unsigned char)(u >> (24 - 8 * i));
    return p + 4;
}

// Exactly four characters are copied; the string's terminating NUL is not written.
unsigned char *tag(unsigned char *p, const char *t) {
    memcpy(p, t, 4);
    return p + 4;
}

// k must be at most 4. Two bytes are not sign-extended: FE FF gives 65534, and a sample becomes -2
// only after the caller's cast to int16_t. Four bytes with the top bit set come back negative,
// which the callers' size checks rely on.
int32_t get_le(const unsigned char *p, int k) {
    uint32_t v = 0;
    for (int i = 0; i < k; i++) v |= (uint32_t)p[i] << (8 * i);
    return (int32_t)v;
}

int32_t get_be(const unsigned char *p, int k) {
    uint32_t v = 0;
    for (int i = 0; i < k; i++) v = (v << 8) | p[i];
    return (int32_t)v;
}

// k bytes read little-endian from an open file (byte i shifted by 8 i);
// missing bytes read as 0.
int _LittleEndianIntRead(int k, FILE *f) {
    unsigned char b[4] = {0, 0, 0, 0};
    // Clamping k keeps the read inside the four-byte array.
    if (k < 0) k = 0;
    if (k > 4) k = 4;
    size_t got = fread(b, 1, (size_t)k, f);
    for (size_t i = got; i < (size_t)k; i++) b[i] = 0;
    return get_le(b, k);
}

// Size of an open file in bytes (-1 when unknown); the position is left at
// the start.
int64_t file_size(FILE *f) {
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    off_t n = ftello(f);
    if (fseeko(f, 0, SEEK_SET) != 0) return -1;
    return (int64_t)n;
}

bool read_at(FILE *f, int64_t off, void *buf, size_t n) {
    // A short read counts as failure, so on true the whole of buf is filled. Asking for 0 bytes
    // succeeds once the seek does.
    return fseeko(f, (off_t)off, SEEK_SET) == 0 && fread(buf, 1, n, f) == n;
}

// Writes a whole image and closes the file; false on any write error.
bool write_close(FILE *f, const unsigned char *data, size_t n) {
    bool ok = n == 0 || fwrite(data, 1, n, f) == n;
    // fclose flushes what stdio still holds, so a full disk may show up only here; its failure
    // therefore counts as a write failure.
    if (fclose(f) != 0) ok = false;
    return ok;
}

// A buffer whose samples can be written: sample count consistent with its
// array and within what a file of the format can hold.
bool valid_buffer(const KLMR_abuf *ab, int64_t bytes_per_sample, int64_t header) {
    if (!ab) return false;
    if (ab->wav_sz < 0 || (ab->wav_sz > 0 && !ab->wav)) return false;
    // The sum is taken in 64 bits and limited to 31, so the builders can compute header plus
    // samples in plain int. With 2 bytes per sample and a 44-byte header the largest count is
    // 1073741801.
    return header + bytes_per_sample * ab->wav_sz <= MAX_I32;
}

void print_open_failure(const char *path) { printf("Could not open file : %s", path ? path : ""); }

// Prints the message, closes the file and returns 0 (the failure result of
// the loads and appends).
__attribute__((format(printf, 2, 3))) int32_t fail_close(FILE *f, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    fclose(f);
    return 0;
}

// ---------------------------------------------------------------- images

KLUX_fixedbuf *law_image(const KLMR_abuf *ab, bool mulaw) {
    int32_t n = ab->wav_sz;
    KLUX_fixedbuf *fb = KLUX_fixedbuf_new(LAW_HEADER + n);
    if (!fb) return NULL;
    unsigned char *p = KLUX_fixedbuf_get(fb);
    p = tag(p, "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 58 + n - 8 = n + 50.
    p = le32(p, (int64_t)n + 50);
    p = tag(p, "WAVE");
    p = tag(p, "fmt ");
    // 18 bytes are the 16 common format fields plus a 2-byte extension length, written as 0 below.
    p = le32(p, 18);
    // The standard WAVE format codes: 7 for mu-law, 6 for A-law.
    p = le16(p, mulaw ? 7 : 6);
    p = le16(p, 1);
    p = le32(p, ab->srate);
    // Bytes per second equal the sample rate, because one mono sample takes one byte.
    p = le32(p, ab->srate);
    p = le16(p, 1);
    p = le16(p, 8);
    p = le16(p, 0);
    p = tag(p, "fact");
    p = le32(p, 4);
    p = le32(p, n);
    p = tag(p, "data");
    p = le32(p, n);
    for (int32_t i = 0; i < n; i++)
        *p++ = mulaw ? KLMR_abuf_ulaw_sample(ab->wav[i]) : KLMR_abuf_alaw_sample(ab->wav[i]);
    return fb;
}

KLUX_fixedbuf *aiff_image(const KLMR_abuf *ab) {
    int32_t n = ab->wav_sz;
    KLUX_fixedbuf *fb = KLUX_fixedbuf_new(AIFF_HEADER + 2 * n);
    if (!fb) return NULL;
    unsigned char *p = KLUX_fixedbuf_get(fb);
    p = tag(p, "FORM");
    // The FORM size leaves out its own 8-byte chunk header: 54 + 2n - 8 = 2n + 46.
    p = be32(p, 2 * (int64_t)n + 46);
    p = tag(p, "AIFF");
    p = tag(p, "COMM");
    p = be32(p, 18);
    p = be16(p, 1);
    p = be32(p, n);
    p = be16(p, 16);
    // AIFF holds the rate as a 10-byte extended float, hence the separate step of 10 afterwards.
    ConvertToIeeeExtended((double)ab->srate, p);
    p += 10;
    p = tag(p, "SSND");
    // The chunk size counts the two 4-byte fields that follow, offset and block size, as well as
    // the samples.
    p = be32(p, 2 * (int64_t)n + 8);
    p = be32(p, 0);
    p = be32(p, 0);
    for (int32_t i = 0; i < n; i++) p = be16(p, ab->wav[i]);
    return fb;
}

// Takes ownership of fb and deletes it on every path. A NULL image returns false before the file
// is opened, so callers can pass a builder's result straight in.
bool save_image(KLUX_fixedbuf *fb, const char *path) {
    if (!fb) return false;
    FILE *f = path ? fopen(path, "wb") : NULL;
    if (!f) {
        print_open_failure(path);
        KLUX_fixedbuf_delete(fb);
        return false;
    }
    bool ok = write_close(f, KLUX_fixedbuf_get(fb), (size_t)fb->len);
    if (!ok) printf("Could not write file : %s\n", path);
    KLUX_fixedbuf_delete(fb);
    return ok;
}

// ---------------------------------------------------------------- appends

// Opens an existing file for patching. Returns NULL and sets *missing when
// the file does not exist.
FILE *open_existing(const char *path, bool *missing) {
    *missing = false;
    // Mode "r+b" neither creates nor truncates, so the old contents survive until the layout has
    // been checked. ENOENT separates a file to be created from one that exists but cannot be
    // opened.
    FILE *f = fopen(path, "r+b");
    if (!f && errno == ENOENT) *missing = true;
    return f;
}

// Appends the samples at the end, then patches the header fields; on a
// failed sample write the file is cut back to its old length.
bool append_samples(FILE *f, int64_t old_size, const KLMR_abuf *ab, bool big_endian,
                    const int64_t *offs, const int64_t *vals, int nfields) {
    int32_t n = ab->wav_sz;
    bool ok = true;
    // With no samples the data step is skipped and the header fields are still rewritten.
    if (n > 0) {
        unsigned char *buf = (unsigned char *)KLUX_malloc(2 * (size_t)n);
        if (!buf) return false;
        unsigned char *p = buf;
        for (int32_t i = 0; i < n; i++) p = big_endian ? be16(p, ab->wav[i]) : le16(p, ab->wav[i]);
        // The flush pushes the samples out before any header field changes. If it fails, the
        // header still describes the old length and the cut below brings the file back in line
        // with it.
        ok = fseeko(f, (off_t)old_size, SEEK_SET) == 0 && fwrite(buf, 1, 2 * (size_t)n, f) == 2 * (size_t)n &&
             fflush(f) == 0;
        KLUX_free(buf);
        if (!ok) {
            if (ftruncate(fileno(f), (off_t)old_size) != 0) { /* nothing more to do */ }
            return false;
        }
    }
    // offs and vals run in parallel: vals[i] is written as 4 bytes at offs[i], in the file's byte
    // order. The first failure ends the loop.
    for (int i = 0; i < nfields && ok; i++) {
        unsigned char b[4];
        if (big_endian)
            be32(b, vals[i]);
        else
            le32(b, vals[i]);
        ok = fseeko(f, (off_t)offs[i], SEEK_SET) == 0 && fwrite(b, 1, 4, f) == 4;
    }
    return ok;
}

bool close_ok(FILE *f, bool ok) {
    // The patched header fields may still sit in the stdio buffer, so the close can turn a success
    // into a failure.
    if (fclose(f) != 0) ok = false;
    return ok;
}

// Opens the file an append of abuf goes to, after the checks every format
// shares. Returns the open file, or NULL with *result: 0 for a refused
// buffer or a file that cannot be opened; for a file that does not exist
// yet, 1 when save_new wrote the buffer as a new file and the file exists.
FILE *open_for_append(const KLMR_abuf *abuf, const char *path, int64_t header,
                      bool (*save_new)(const KLMR_abuf *, const char *), int32_t *result) {
    *result = 0;
    // Both append formats store 2 bytes per sample; the header size matters when the buffer ends
    // up as a new file.
    if (!valid_buffer(abuf, 2, header)) {
        printf("Cannot append an invalid audio buffer\n");
        return NULL;
    }
    if (!path) {
        print_open_failure(path);
        return NULL;
    }
    bool missing;
    FILE *f = open_existing(path, &missing);
    if (!f) {
        if (!missing) {
            print_open_failure(path);
            return NULL;
        }
        // A failed write is a failure even when the file now exists.
        *result = save_new(abuf, path) && KLUX_fileexists(path) ? 1 : 0;
    }
    return f;
}

// Appends abuf's samples to the open file of size bytes and patches its
// header fields (see append_samples), unless the file would grow too long;
// closes the file. 1 on success.
int32_t finish_append(FILE *f, int64_t size, const KLMR_abuf *abuf, const char *path, bool big_endian,
                      const int64_t *offs, const int64_t *vals, int nfields) {
    // Checked before anything is written, and it also keeps the patched size fields within a
    // positive 32-bit value. A file of 2147483000 bytes cannot take 400 more samples, since that
    // would make 2147483800.
    if (size + 2 * (int64_t)abuf->wav_sz > MAX_I32)
        return fail_close(f, "Appended wave would be too long: %s\n", path);
    bool ok = append_samples(f, size, abuf, big_endian, offs, vals, nfields);
    return close_ok(f, ok) ? 1 : 0;
}

// ---------------------------------------------------------------- loading

struct Entry {
    // The name is a copy of its own, so an entry does not depend on the buffer it was taken from.
    std::string name;
    float start, end;
};

// The entries of a scratch buffer, under the names as the file held them.
std::vector<Entry> entries_of(const KLMR_abuf *ab) {
    std::vector<Entry> v;
    // NULL stands for a transcription that was not asked for or failed to load, and gives an empty
    // list.
    if (!ab) return v;
    for (int32_t i = 0; i < ab->trans_sz; i++) {
        const KLMR_abuf_trans *e = &ab->trans[i];
        // The final "" matters because a std::string cannot be built from a null pointer.
        const char *nm = e->fullname ? e->fullname : (e->name ? e->name : "");
        v.push_back(Entry{nm, e->start, e->end});
    }
    return v;
}

void append_entry(KLMR_abuf *ab, const Entry &e, int32_t type) {
    KLMR_abuf_trans_append(ab, e.name.c_str(), (int32_t)e.name.size(), type, e.start, e.end, 0.0f);
}

// Room for exactly n samples in a new buffer: the file's rate, which may be
// anything, never sizes the allocation.
bool room_for(KLMR_abuf *ab, int32_t n) {
    // An empty recording still gets an array of one sample, so a NULL array can only mean failed
    // allocation. The array pointer is overwritten without freeing, so the buffer must be new; the
    // caller sets wav_sz once the samples are in.
    int32_t cap = n > 0 ? n : 1;
    ab->wav = (int16_t *)KLUX_calloc(sizeof(int16_t), (size_t)cap);
    if (!ab->wav) return false;
    ab->wav_alloc = cap;
    return true;
}

// Compared directly instead of through isspace, so the result does not depend on the locale or on
// char being signed.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

extern "C" {

// The caller owns the returned image. A NULL right channel makes a mono file.
KLUX_fixedbuf *KLMR_riff_buffer_stereo(const KLMR_abuf *left, const KLMR_abuf *right) {
    if (!left) {
        printf("Must have at least one channel\n");
        return NULL;
    }
    if (right && right->srate != left->srate) {
        printf("Both buffers must have the same sample rate\n");
        return NULL;
    }
    int ch = right ? 2 : 1;
    int32_t nl = left->wav_sz > 0 ? left->wav_sz : 0;
    int32_t nr = right && right->wav_sz > 0 ? right->wav_sz : 0;
    // The longer channel sets the length: 100 left and 80 right samples give 100 frames, and
    // KLMR_abuf_wav is then asked for indexes past the end of the right one.
    int32_t n = nl > nr ? nl : nr;
    // The product is tested in 64 bits first, because the int multiplication for data below would
    // otherwise overflow.
    if (PCM_HEADER + 2 * (int64_t)n * ch > MAX_I32) {
        printf("Buffer too long for a WAVE file\n");
        return NULL;
    }
    int32_t data = 2 * n * ch;
    KLUX_fixedbuf *fb = KLUX_fixedbuf_new(PCM_HEADER + data);
    if (!fb) return NULL;
    unsigned char *p = KLUX_fixedbuf_get(fb);
    p = tag(p, "RIFF");
    p = le32(p, (int64_t)data + 36);
    p = tag(p, "WAVE");
    p = tag(p, "fmt ");
    p = le32(p, 16);
    p = le16(p, 1);
    p = le16(p, ch);
    p = le32(p, left->srate);
    // Bytes per second: 16000 Hz stereo gives 16000 * 2 * 2 = 64000. The next field is the size of
    // one frame, 4 bytes for stereo.
    p = le32(p, (int64_t)left->srate * ch * 2);
    p = le16(p, ch * 2);
    p = le16(p, 16);
    p = tag(p, "data");
    p = le32(p, data);
    for (int32_t i = 0; i < n; i++) {
        // Frames are interleaved, left sample first.
        p = le16(p, KLMR_abuf_wav(left, i));
        if (right) p = le16(p, KLMR_abuf_wav(right, i));
    }
    return fb;
}

KLUX_fixedbuf *KLMR_riff_buffer(const KLMR_abuf *abuf) { return KLMR_riff_buffer_stereo(abuf, NULL); }

int32_t KLMR_riff_save_stereo(const KLMR_abuf *left, const KLMR_abuf *right, const char *path) {
    // The image is built first: a refused buffer leaves an existing file alone.
    KLUX_fixedbuf *fb = KLMR_riff_buffer_stereo(left, right);
    if (!fb) return 0;
    return save_image(fb, path) ? 1 : 0;
}

int32_t KLMR_riff_save(const KLMR_abuf *abuf, const char *path) {
    return KLMR_riff_save_stereo(abuf, NULL, path);
}

// There is no result to test; a failure shows only as a printed message. The size check uses 1
// byte per sample because companded samples are 8 bits wide.
void KLMR_riff_law_save(const KLMR_abuf *abuf, const char *path, int32_t mulaw) {
    if (!valid_buffer(abuf, 1, LAW_HEADER)) {
        printf("Cannot save an invalid audio buffer\n");
        return;
    }
    save_image(law_image(abuf, mulaw != 0), path);
}

void KLMR_aiff_save(const KLMR_abuf *abuf, const char *path) {
    if (!valid_buffer(abuf, 2, AIFF_HEADER)) {
        printf("Cannot save an invalid audio buffer\n");
        return;
    }
    save_image(aiff_image(abuf), path);
}

int32_t KLMR_riff_append(const KLMR_abuf *abuf, const char *path) {
    int32_t result;
    // The lambda only adapts the int32_t result of KLMR_riff_save to the bool that open_for_append
    // expects.
    FILE *f = open_for_append(
        abuf, path, PCM_HEADER, [](const KLMR_abuf *ab, const char *p) { return KLMR_riff_save(ab, p) != 0; },
        &result);
    if (!f) return result;
    unsigned char h[PCM_HEADER];
    int64_t size = file_size(f);
    // The size test comes first, so the header array is compared only after it has been filled.
    // The file must end exactly with its data chunk: 100 samples mean 244 bytes, RIFF size 236 and
    // data size 200. Otherwise samples added at the end would fall outside the data.
    if (size < PCM_HEADER || !read_at(f, 0, h, PCM_HEADER) || memcmp(h, "RIFF", 4) != 0 ||
        memcmp(h + 8, "WAVE", 4) != 0 || memcmp(h + 12, "fmt ", 4) != 0 || get_le(h + 16, 4) != 16 ||
        get_le(h + 20, 2) != 1 || memcmp(h + 36, "data", 4) != 0 ||
        (int64_t)get_le(h + 4, 4) + 8 != size || (int64_t)get_le(h + 40, 4) + PCM_HEADER != size)
        return fail_close(f, "Can only append to a PCM wave whose data chunk ends the file: %s\n", path);
    int32_t riff = get_le(h + 4, 4), ch = get_le(h + 22, 2), rate = get_le(h + 24, 4);
    int32_t bits = get_le(h + 34, 2), data = get_le(h + 40, 4);
    if (ch != 1) return fail_close(f, "Can only append to 1 channel waves.");
    if (rate != abuf->srate) return fail_close(f, "Sample rates differ file: %d buffer %d\n", rate, abuf->srate);
    if (bits != 16) return fail_close(f, "Can only append to 16 bit waves.\n");
    int64_t n = abuf->wav_sz;
    const int64_t offs[2] = {4, 40};
    // Offsets 4 and 40 hold the RIFF and data sizes. Appending 50 samples to 100 turns 236 into 2
    // * (118 + 50) = 336 and 200 into 300.
    const int64_t vals[2] = {2 * (riff / 2 + n), 2 * (data / 2 + n)};
    return finish_append(f, size, abuf, path, false, offs, vals, 2);
}

int32_t KLMR_aiff_append(const KLMR_abuf *abuf, const char *path) {
    int32_t result;
    FILE *f = open_for_append(
        abuf, path, AIFF_HEADER, [](const KLMR_abuf *ab, const char *p) { return save_image(aiff_image(ab), p); },
        &result);
    if (!f) return result;
    unsigned char h[AIFF_HEADER];
    int64_t size = file_size(f);
    int32_t frames = 0, ssnd = 0;
    // The remaining checks run only when the full header was read; otherwise h has no contents to
    // look at.
    bool layout = size >= AIFF_HEADER && read_at(f, 0, h, AIFF_HEADER);
    if (layout) {
        frames = get_be(h + 22, 4);
        ssnd = get_be(h + 42, 4);
        // For 100 frames the consistent values are FORM size 246, SSND size 208 and file size 254.
        // The SSND offset field must be 0, so that the samples start right after the header.
        layout = memcmp(h, "FORM", 4) == 0 && memcmp(h + 8, "AIFF", 4) == 0 &&
                 memcmp(h + 12, "COMM", 4) == 0 && get_be(h + 16, 4) == 18 &&
                 memcmp(h + 38, "SSND", 4) == 0 && (int64_t)get_be(h + 4, 4) + 8 == size &&
                 (int64_t)ssnd + 46 == size && get_be(h + 46, 4) == 0 && frames >= 0;
    }
    if (!layout) return fail_close(f, "Can only append to an AIFF whose sound data ends the file: %s\n", path);
    // Channels and bits come before the frame count, which matches the sound
    // data of a 16-bit mono file only: a stereo or 8-bit file gets its own
    // message.
    int32_t form = get_be(h + 4, 4), ch = get_be(h + 20, 2), bits = get_be(h + 26, 2);
    if (ch != 1) return fail_close(f, "Can only append to 1 channel waves.");
    if (bits != 16) return fail_close(f, "Can only append to 16 bit waves.\n");
    double r = ConvertFromIeeeExtended(h + 28);
    // Converting a double outside the int range is undefined, so the range is tested first. A NaN
    // fails both comparisons and becomes 0 too.
    int32_t rate = (r > -2147483648.0 && r < 2147483648.0) ? (int32_t)r : 0;
    if (rate != abuf->srate) return fail_close(f, "Sample rates differ file: %d buffer %d\n", rate, abuf->srate);
    // With mono and 16 bits established, the two counts must agree: 100 frames need an SSND size
    // of 2 * 100 + 8 = 208.
    if ((int64_t)ssnd != 2 * (int64_t)frames + 8)
        return fail_close(f, "Can only append to an AIFF whose sound data ends the file: %s\n", path);
    int64_t n = abuf->wav_sz;
    const int64_t offs[3] = {4, 22, 42};
    // The frame count grows by n but the two byte sizes by 2n: appending 50 to 100 frames gives
    // 346, 150 and 308.
    const int64_t vals[3] = {form + 2 * n, frames + n, ssnd + 2 * n};
    return finish_append(f, size, abuf, path, true, offs, vals, 3);
}

int32_t KLMR_riff_save_trans(const KLMR_abuf *abuf, const char *path) {
    if (!abuf) {
        printf("Wav is NULL\n");
        return 0;
    }
    size_t len = path ? strlen(path) : 0;
    // The test is case-sensitive, and a bare ".wav" is refused because it leaves no stem. A NULL
    // path has length 0 and fails here as well.
    if (len <= 4 || strcmp(path + len - 4, ".wav") != 0) {
        printf("Filename must end with a wav extension\n");
        return 0;
    }
    std::string stem(path, len - 4);
    // The position in this list is also the entry type written to that file: 0 to ".lab", 1 to
    // ".wrd", 2 to ".mrk".
    const char *ext[3] = {".lab", ".wrd", ".mrk"};
    FILE *f[3] = {NULL, NULL, NULL};
    bool opened = true;
    // All three files must open before any entry is written. Mode "w" empties an existing file at
    // once, even if a later one fails to open.
    for (int k = 0; k < 3 && opened; k++) {
        f[k] = fopen((stem + ext[k]).c_str(), "w");
        if (!f[k]) opened = false;
    }
    if (!opened) {
        printf("Unable to save transcription files\n");
        for (int k = 0; k < 3; k++)
            if (f[k]) fclose(f[k]);
        return 0;
    }
    {
        // Times are written with "." whatever the caller's LC_NUMERIC.
        TessCNumericScope c_numeric;
        for (int32_t i = 0; i < abuf->trans_sz; i++) {
            const KLMR_abuf_trans *e = &abuf->trans[i];
            // Entries of other types are left out, which also keeps the index into f in range.
            if (e->type >= 0 && e->type <= 2)
                fprintf(f[e->type], "%.3f %.3f %s\n", e->start, e->end, KLMR_abuf_trans_name(e));
        }
    }
    bool ok = true;
    // Every file is closed even after a failure, and the audio is still saved below; the result is
    // 1 only if all four succeeded.
    for (int k = 0; k < 3; k++)
        if (fclose(f[k]) != 0) ok = false;
    if (!KLMR_riff_save(abuf, path)) ok = false;
    return ok ? 1 : 0;
}

// At least one of left and right must be given. The outputs are set only on success, and the
// caller then owns the new buffers.
int32_t KLMR_riff_load_stereo(const char *path, KLMR_abuf **left, KLMR_abuf **right, int32_t mix) {
    FILE *f = (path && (left || right)) ? fopen(path, "rb") : NULL;
    if (!f) {
        print_open_failure(path);
        return 0;
    }
    int64_t size = file_size(f);
    if (size < PCM_HEADER) return fail_close(f, "Too short for a wave file : %s\n", path);
    // The fields are taken from fixed offsets (channels 22, rate 24, bits 34, data size 40), so
    // the file must have the plain 44-byte header with the samples straight after it.
    fseeko(f, 22, SEEK_SET);
    int ch = _LittleEndianIntRead(2, f);
    int rate = _LittleEndianIntRead(4, f);
    fseeko(f, 34, SEEK_SET);
    int bits = _LittleEndianIntRead(2, f);
    fseeko(f, 40, SEEK_SET);
    int data = _LittleEndianIntRead(4, f);
    if (ch == 0 || ch > 2) return fail_close(f, "Can only load mono or stereo channel waves.");
    if (bits != 16) return fail_close(f, "Can only load 16 bit waves.");
    // A declared size of 2 GiB or more arrives here as a negative number.
    if (data < 0) return fail_close(f, "Bad data size %d in wave file : %s\n", data, path);
    // A file shorter than its declared data holds only the frames present.
    int64_t avail = size - PCM_HEADER;
    int64_t bytes = data;
    if (bytes > avail) {
        printf("Wave data size %d exceeds the file, reading %lld bytes : %s\n", data,
               (long long)avail, path);
        bytes = avail;
    }
    // A trailing partial frame is dropped: 7 bytes of stereo give 7 / 2 = 3 samples and 3 / 2 = 1
    // frame.
    int32_t frames = (int32_t)((bytes / 2) / ch);
    size_t nbytes = (size_t)frames * (size_t)ch * 2;
    // At least one byte is requested, so NULL means failure even for a file without samples.
    unsigned char *raw = (unsigned char *)KLUX_malloc(nbytes ? nbytes : 1);
    KLMR_abuf *l = left ? KLMR_abuf_new(rate) : NULL;
    KLMR_abuf *r = right ? KLMR_abuf_new(rate) : NULL;
    bool ok = raw && (!left || l) && (!right || r) && read_at(f, PCM_HEADER, raw, nbytes) &&
              (!l || room_for(l, frames)) && (!r || room_for(r, frames));
    fclose(f);
    if (!ok) {
        if (raw) printf("Could not read wave data : %s\n", path);
        KLUX_free(raw);
        KLMR_abuf_delete(l);
        KLMR_abuf_delete(r);
        return 0;
    }
    for (int32_t i = 0; i < frames; i++) {
        const unsigned char *p = raw + (size_t)i * ch * 2;
        int a = (int16_t)get_le(p, 2);
        // A mono file supplies its one channel to both sides.
        int b = ch == 2 ? (int16_t)get_le(p + 2, 2) : a;
        // Mixing applies only to a stereo file when no right buffer is wanted. The sum is an int,
        // so 32767 + 32767 does not overflow, and the division rounds toward zero: -3 and 0 give
        // -1.
        if (l) l->wav[i] = (int16_t)((ch == 2 && !r && mix) ? (a + b) / 2 : a);
        if (r) r->wav[i] = (int16_t)b;
    }
    if (l) l->wav_sz = frames;
    if (r) r->wav_sz = frames;
    KLUX_free(raw);
    if (left) *left = l;
    if (right) *right = r;
    return 1;
}

KLMR_abuf *KLMR_riff_load_left(const char *path) {
    KLMR_abuf *l = NULL;
    return KLMR_riff_load_stereo(path, &l, NULL, 0) ? l : NULL;
}

// For a mono file this returns the same samples as KLMR_riff_load_left.
KLMR_abuf *KLMR_riff_load_right(const char *path) {
    KLMR_abuf *r = NULL;
    return KLMR_riff_load_stereo(path, NULL, &r, 0) ? r : NULL;
}

// Stereo files come back as the average of both channels, mono files unchanged.
KLMR_abuf *KLMR_riff_load(const char *path) {
    KLMR_abuf *l = NULL;
    return KLMR_riff_load_stereo(path, &l, NULL, 1) ? l : NULL;
}

// Reads lines of start time, end time and name. An empty file succeeds with no entries; a line
// with a bad time returns 0, and the entries before it stay in abuf.
int32_t KLMR_abuf_load_trans(KLMR_abuf *abuf, const char *path) {
    if (!abuf || !path) return 0;
    FILE *f = fopen(path, "r");
    if (!f) return 0;
    int64_t size = file_size(f);
    // The upper limit lets line lengths be held in an int further down.
    if (size < 0 || size > MAX_I32) {
        fclose(f);
        return 0;
    }
    // The extra byte keeps the request above zero for an empty file. No terminator is stored, so
    // the scans below go by the end pointer.
    char *text = (char *)KLUX_malloc((size_t)size + 1);
    bool ok = text && read_at(f, 0, text, (size_t)size);
    fclose(f);
    if (!ok) {
        KLUX_free(text);
        return 0;
    }
    const char *s = text, *end = text + size;
    int32_t result = 1;
    while (s < end && is_space(*s)) s++;
    while (s < end) {
        const char *eol = (const char *)memchr(s, '\n', (size_t)(end - s));
        // The last line may lack a newline.
        if (!eol) eol = end;
        int len = (int)(eol - s);
        // Both flags start as failed and must be cleared by the number reader. The values are
        // treated as thousandths of a second, so 250 becomes 0.25.
        int start_v = 0, end_v = 0, nd1 = 1, nd2 = 1;
        const char *p = KLUX_unpack_noseq(s, len, 3, &start_v, &nd1);
        p = KLUX_unpack_noseq(p, (int)(eol - p), 3, &end_v, &nd2);
        if (nd1 || nd2) {
            result = 0;
            break;
        }
        // The name ends at the first white space or NUL; anything after it on the line is ignored.
        const char *q = p;
        while (q < eol && !is_space(*q) && *q) q++;
        float st = start_v / 1000.0f, en = end_v / 1000.0f;
        // Every entry gets the phone type, whichever file it came from; KLMR_riff_load_trans
        // assigns the proper types when it merges. The last argument is the midpoint, 0.2 for 0.1
        // to 0.3.
        KLMR_abuf_trans_append(abuf, p, (int32_t)(q - p), KLMR_ABUF_PHONE, st, en, (st + en) / 2);
        // The skip after this consumes the newline and any blank lines, so s is at the start of
        // the next entry or at the end.
        s = eol;
        while (s < end && is_space(*s)) s++;
    }
    KLUX_free(text);
    return result;
}

KLMR_abuf *KLMR_riff_load_trans(const char *wav, const char *lab, const char *wrd, const char *mrk) {
    const char *paths[3] = {lab, wrd, mrk};
    KLMR_abuf *scratch[3] = {NULL, NULL, NULL};
    for (int k = 0; k < 3; k++) {
        if (!paths[k]) continue;
        // Only the entries of a scratch buffer are used, never its rate.
        scratch[k] = KLMR_abuf_new(16000);
        // A file that fails partway is dropped as a whole, including the entries already read from
        // it.
        if (scratch[k] && !KLMR_abuf_load_trans(scratch[k], paths[k])) {
            KLMR_abuf_delete(scratch[k]);
            scratch[k] = NULL;
        }
    }
    KLMR_abuf *out = KLMR_riff_load(wav);
    // Phones carry the merge: without them words and marks are left out too, and the audio is
    // returned alone.
    if (out && scratch[0] && scratch[0]->trans_sz > 0) {
        std::vector<Entry> phones, words, marks;
        try {
            phones = entries_of(scratch[0]);
            words = entries_of(scratch[1]);
            marks = entries_of(scratch[2]);
        } catch (const std::bad_alloc &) {
            // The exception must not leave a C function. The marks are copied last, so they are
            // still empty whenever a copy fails, and with phones cleared nothing is merged.
            phones.clear();
        }
        // Both cursors only move forward, so words and marks must be in time order. An entry whose
        // time matches no phone boundary holds its cursor, and those after it are not added.
        size_t wi = 0, mi = 0;
        while (mi < marks.size() && marks[mi].start == 0.0f) append_entry(out, marks[mi++], KLMR_ABUF_MARK);
        for (const Entry &p : phones) {
            // Exact float comparison works because equal thousandths are converted by the same
            // division. With phones 0 to 0.1 and 0.1 to 0.25, a word starting at 0.1 goes just
            // before the second phone and a mark at 0.25 just after it. One phone takes at most
            // one word.
            if (wi < words.size() && words[wi].start == p.start) append_entry(out, words[wi++], KLMR_ABUF_WORD);
            append_entry(out, p, KLMR_ABUF_PHONE);
            while (mi < marks.size() && marks[mi].start == p.end) append_entry(out, marks[mi++], KLMR_ABUF_MARK);
        }
    }
    for (int k = 0; k < 3; k++) KLMR_abuf_delete(scratch[k]);
    return out;
}

}  // extern "C"
