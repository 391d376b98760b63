// Audio manager: its section of the voice image (descriptors, sizes, the
// writer) and the read-only store built over a loaded section.
#include <cstring>

#include "src/audio/audmgr.h"
#include "src/audio/audmgr_private.h"
#include "src/utt/error.h"
#include "toolkit/oswrappers.h"

namespace {

// The count beside each code is in elements of that type, not bytes: three recordings give a float
// pair of {6, 2}, which stands for 24 bytes.
constexpr int32_t kTypeBytes = 0;
constexpr int32_t kTypeInt32 = 1;
constexpr int32_t kTypeFloat = 2;
constexpr int32_t kTypeInt16 = 3;

// S: raw samples rounded up to even (0 for a coded store).
int64_t raw_words(const KLMR_audmgr *am) {
    // Five samples give 6, so the audio takes 12 bytes and what follows it stays on a 4-byte
    // boundary. Widening before the + 1 keeps the largest int32 size from overflowing.
    return am->codec == KLMR_CODEC_NONE ? (static_cast<int64_t>(am->audio_sz) + 1) / 2 * 2 : 0;
}

// B: coded bytes rounded up to a multiple of 4 (0 for a raw store).
int64_t coded_bytes(const KLMR_audmgr *am) {
    return am->codec == KLMR_CODEC_NONE ? 0 : (static_cast<int64_t>(am->audio_sz) + 3) / 4 * 4;
}

// Copying instead of dereferencing lets build_const read the recording count before it has checked
// the image's alignment.
int32_t read_i32(const unsigned char *p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void write_i32(unsigned char *p, int32_t v) { std::memcpy(p, &v, sizeof v); }

// Bytes of stored audio (unpadded, padded) for A units of the codec.
int64_t audio_bytes(int32_t codec, int32_t a) { return codec == KLMR_CODEC_NONE ? 2 * static_cast<int64_t>(a) : a; }
// Must agree with the padding fill_data writes (2 * raw_words + coded_bytes), or the dictionary
// would be looked for at the wrong offset. Five raw samples are 10 bytes, padded to 12; five coded
// bytes are padded to 8.
int64_t padded_audio_bytes(int32_t codec, int32_t a) { return (audio_bytes(codec, a) + 3) / 4 * 4; }

// Gives back null so that a check can log and leave in one statement. Without a voice there is
// nowhere to report, and the refusal is silent.
KLMR_audmgr *refuse(KLMR_voice *voice, const char *msg) {
    if (voice) {
        KLMR_error_log(voice->error, msg);
        voice->error_flag = 1;
    }
    return nullptr;
}

// Builds the read-only store; size < 0: the section is trusted.
KLMR_audmgr *build_const(KLMR_voice *voice, const void *image, int64_t size) {
    const bool bounded = size >= 0;
    if (!image) return bounded ? refuse(voice, "Audmgr: no audio section\n") : nullptr;
    const auto *p = static_cast<const unsigned char *>(image);
    if (bounded && size < 4) return refuse(voice, "Audmgr: audio section truncated\n");
    const int32_t n = read_i32(p);
    // Comes before the alignment and 16-byte header checks because a voice without a manager
    // stores just this one zero word. It is a normal outcome, so no error is raised.
    if (n == 0) return nullptr;
    if (reinterpret_cast<uintptr_t>(image) % 4 != 0) return refuse(voice, "Audmgr: misaligned audio section\n");
    if (n < 0) return refuse(voice, "Audmgr: negative recording count\n");
    if (bounded && size < 16) return refuse(voice, "Audmgr: audio section truncated\n");
    const int32_t a = read_i32(p + 4);
    const int32_t srate = read_i32(p + 8);
    const int32_t codec = read_i32(p + 12);
    if (!_audmgr_codec_known(codec)) return refuse(voice, "Audmgr: unknown codec\n");
    if (a < 0) return refuse(voice, "Audmgr: negative audio size\n");
    // Four header words, then four 4-byte columns per recording: n = 3 puts the audio at 64. The
    // 64-bit arithmetic keeps a huge count from wrapping past the size check below, which must
    // pass before the columns are read.
    const int64_t audio_at = 16 + 16 * static_cast<int64_t>(n);
    if (bounded && audio_at > size) return refuse(voice, "Audmgr: audio section truncated\n");
    const bool on_disk = voice && voice->audio_on_disk;
    const int64_t dict_at = audio_at + padded_audio_bytes(codec, a);
    // With audio on disk the image ends before the audio, so its padded size is not held against
    // the section size.
    if (bounded && !on_disk && dict_at > size) return refuse(voice, "Audmgr: audio section truncated\n");

    // Every recording lies inside the audio (a start of -1 marks an absent one).
    const auto *starts = reinterpret_cast<const int32_t *>(p + 16);
    const auto *lengths = starts + n;
    // The sum is taken in 64 bits so it cannot wrap. With a = 100, start 90 and length 10 pass,
    // while start 90 and length 11 are refused.
    for (int32_t i = 0; i < n; i++) {
        if (starts[i] == -1) continue;
        if (starts[i] < 0 || lengths[i] < 0 || static_cast<int64_t>(starts[i]) + lengths[i] > a)
            return refuse(voice, "Audmgr: recording beyond the audio\n");
    }

    KLUX_dict *names = nullptr;
    if (on_disk) {
        if (!voice->data_pstaudio) return refuse(voice, "Audmgr: no recording-name dictionary\n");
        names = KLUX_dict_new_const(voice->data_pstaudio);
    } else if (bounded) {
        // Cannot be negative: the bounded in-memory path has already refused dict_at > size.
        const int64_t left = size - dict_at;
        names = KLUX_dict_new_const_sz(p + dict_at, left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left));
    } else {
        names = KLUX_dict_new_const(p + dict_at);
    }
    // The dictionary names exactly the N recordings: its indices address
    // the per-recording arrays.
    if (!names || names->mode == KLUX_DICT_INVALID || KLUX_dict_size(names) != n) {
        KLUX_dict_delete(names);
        return refuse(voice, "Audmgr: bad recording-name dictionary\n");
    }

    // The fields not assigned below, such as the audio pointer of the other kind of store, rely on
    // this memory being zeroed. Until the record takes over names, a failure has to free the
    // dictionary here.
    auto *am = static_cast<KLMR_audmgr *>(KLUX_calloc(sizeof(KLMR_audmgr), 1));
    if (!am) {
        KLUX_dict_delete(names);
        return refuse(voice, "Audmgr: out of memory\n");
    }
    // The arrays and audio set below point into the image, so they must not be freed through this
    // record. The casts drop const only to fit the struct shared with owning stores.
    am->owns = 0;
    am->codec = codec;
    am->spt_alloc = am->spt_sz = n;
    am->audio_alloc = am->audio_sz = a;
    am->srate = srate;
    am->names = names;
    am->starts = const_cast<int32_t *>(starts);
    am->lengths = const_cast<int32_t *>(lengths);
    // The floats follow two int32 columns: for n = 3, val1 is at offset 40 and val2 at 52.
    am->val1 = reinterpret_cast<float *>(const_cast<unsigned char *>(p + 16 + 8 * static_cast<int64_t>(n)));
    am->val2 = am->val1 + n;
    _audmgr_dspctrl_defaults(&am->dspctrl);
    // Both audio pointers stay null here; the partial decode adds a recording's start to this file
    // offset instead.
    if (on_disk) {
        am->audio_file_offset = voice->audio_offset;
    } else {
        unsigned char *audio = const_cast<unsigned char *>(p + audio_at);
        if (codec == KLMR_CODEC_NONE)
            am->wav = reinterpret_cast<int16_t *>(audio);
        else
            am->cwav = audio;
        _audmgr_make_encoder(am);
    }
    return am;
}

}  // namespace

extern "C" {

int32_t KLMR_audmgr_desc_sz(const KLMR_audmgr *am) {
    if (!am) return 1;
    return 4 + KLUX_dict_desc_sz(am->names);
}

int32_t *KLMR_audmgr_fill_desc(const KLMR_audmgr *am, int32_t *out) {
    if (!out) return nullptr;
    if (!am) {
        out[0] = 1;
        out[1] = kTypeInt32;
        return out + 2;
    }
    const int32_t n = am->spt_sz;
    // Pairs follow the order in which fill_data writes. One of the two audio counts is always 0
    // but its pair is still written, which keeps the number of pairs fixed at four. Three
    // recordings with 5 raw samples give counts 10, 6, 6 and 0.
    const int32_t pairs[8] = {4 + 2 * n,
                              kTypeInt32,
                              2 * n,
                              kTypeFloat,
                              static_cast<int32_t>(raw_words(am)),
                              kTypeInt16,
                              static_cast<int32_t>(coded_bytes(am)),
                              kTypeBytes};
    std::memcpy(out, pairs, sizeof pairs);
    return KLUX_dict_fill_desc(am->names, out + 8);
}

int32_t KLMR_audmgr_data_sz(const KLMR_audmgr *am, int32_t *audio_start, int32_t *audio_end) {
    if (!am) {
        if (audio_start) *audio_start = 0;
        if (audio_end) *audio_end = 0;
        return 4;
    }
    const int64_t n = am->spt_sz;
    const int64_t start = 16 + 16 * n;
    // One of the two audio terms is always 0. Three recordings with 5 raw samples give start 64
    // and end 76.
    const int64_t end = start + 2 * raw_words(am) + coded_bytes(am);
    if (audio_start) {
        *audio_start = static_cast<int32_t>(start);
        if (audio_end) *audio_end = static_cast<int32_t>(end);
    }
    return static_cast<int32_t>(end + KLUX_dict_data_sz(am->names));
}

int32_t KLMR_audmgr_sz_postaudio(const KLMR_audmgr *am) { return am ? KLUX_dict_data_sz(am->names) : 0; }

// Takes no buffer size, so out must have room for the bytes KLMR_audmgr_data_sz reports; a layout
// change has to be made in both, and in build_const.
unsigned char *KLMR_audmgr_fill_data(const KLMR_audmgr *am, void *out) {
    auto *p = static_cast<unsigned char *>(out);
    if (!p) return nullptr;
    if (!am) {
        write_i32(p, 0);
        return p + 4;
    }
    const int32_t n = am->spt_sz;
    write_i32(p, n);
    // The unpadded size is stored; the reader works out the padding again from it and the codec.
    write_i32(p + 4, am->audio_sz);
    write_i32(p + 8, am->srate);
    write_i32(p + 12, am->codec);
    p += 16;
    const size_t row = static_cast<size_t>(n) * 4;
    if (n > 0) {
        std::memcpy(p, am->starts, row);
        std::memcpy(p + row, am->lengths, row);
        std::memcpy(p + 2 * row, am->val1, row);
        std::memcpy(p + 3 * row, am->val2, row);
    }
    p += 4 * row;
    const int64_t used = audio_bytes(am->codec, am->audio_sz);
    const int64_t padded = 2 * raw_words(am) + coded_bytes(am);
    const void *audio = am->codec == KLMR_CODEC_NONE ? static_cast<const void *>(am->wav)
                                                     : static_cast<const void *>(am->cwav);
    // A store whose audio stays on disk has none to write: zeros stand in.
    const int64_t copied = audio ? used : 0;
    if (copied > 0) std::memcpy(p, audio, static_cast<size_t>(copied));
    // Five raw samples leave 2 bytes to clear; with no audio in memory all 12 are cleared, so the
    // dictionary keeps its place.
    if (padded > copied) std::memset(p + copied, 0, static_cast<size_t>(padded - copied));
    p += padded;
    return KLUX_dict_fill_data(am->names, p);
}

KLMR_audmgr *KLMR_audmgr_new_const(KLMR_voice *voice, const void *image) {
    return build_const(voice, image, -1);
}

KLMR_audmgr *KLMR_audmgr_new_const_sz(KLMR_voice *voice, const void *image, int32_t size) {
    // A negative size would select the unbounded path in build_const, so it becomes 0 and is
    // refused as truncated.
    return build_const(voice, image, size < 0 ? 0 : size);
}

}  // extern "C"
