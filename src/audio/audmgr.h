/*
 * Audio manager: a voice's store of recorded audio. Every source recording
 * is one stretch of one block, kept back to back, either raw 16-bit samples
 * (codec 0) or coded unit-audio streams (Speex 1-3, CELT 8; see
 * src/audio/compression.h), with a dictionary from recording name to its
 * 1-based index. The audio step asks it for a stretch of one recording
 * through the partial decode.
 *
 * Audio section of the voice image (native byte order, offsets from its
 * start): int32 N recordings (a voice without a manager stores only this,
 * 0); int32 A audio size (samples raw, bytes coded); int32 sample rate;
 * int32 codec; N int32 starts; N int32 lengths; N float first values; N
 * float second values; the audio (2A bytes raw, A bytes coded); zero bytes
 * to a multiple of 4; the recording-name dictionary image.
 */
#ifndef TESSALINE_SRC_AUDIO_AUDMGR_H
#define TESSALINE_SRC_AUDIO_AUDMGR_H

#include <stdint.h>

#include "src/audio/abuf.h"
#include "src/audio/compression.h"
#include "src/utt/spurt.h"
#include "src/voice/voice.h"
#include "toolkit/dict.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Join and concatenation control of the audio step. Both constructors set
 * the defaults noted; nothing in the engine writes it, callers may. */
typedef struct KLMR_dspctrl {
    int32_t join_mode;     /* 0: pitch-synchronous where both sides voiced, else
                              overlap-add; 2: always overlap-add; other: no joins */
    int32_t window;        /* window choice of the print path's joins (0) */
    int32_t reserved;      /* read by nobody (0) */
    float max_stretch;     /* stretch clamp of pitch-synchronous joins (1.1) */
    float min_stretch;     /* (0.9) */
    int32_t debug_print;   /* non-zero: the print path (0) */
    int32_t dump;          /* non-zero with the time-domain method: dump directory (0) */
    float overlap_time;    /* seconds; 0: rate / 2000 samples, fixed overlap-add (0) */
    float cc_range;        /* seconds: search range of correlation-aligned joins (0) */
    int32_t concat_method; /* 1-4 track methods, other: time domain; also turns
                              decoder capture on (0) */
} KLMR_dspctrl;

typedef struct KLMR_audmgr {
    int32_t owns;          /* 1: made by new_empty, owns its arrays and audio;
                              0: points into a voice image */
    int32_t codec;         /* 0 raw, 1 Speex WB, 2 Speex NB, 3 Speex UWB, 8 CELT */
    int32_t spt_alloc;     /* recordings that fit */
    int32_t spt_sz;        /* recordings stored */
    int32_t audio_alloc;   /* samples (raw) or bytes (coded) that fit */
    int32_t audio_sz;      /* samples (raw) or bytes (coded) in use */
    KLUX_dict *names;      /* recording name -> 1-based index (owned) */
    int32_t *starts;       /* per recording: offset in the audio (samples raw, bytes coded) */
    int32_t *lengths;      /* per recording: length (samples raw, bytes coded) */
    float *val1;           /* per recording: first value (kept, not read by the engine) */
    float *val2;           /* per recording: second value */
    int32_t srate;         /* Hz */
    int16_t *wav;          /* raw audio (codec 0), else NULL */
    unsigned char *cwav;   /* coded audio (other codecs), else NULL */
    KLMR_dspctrl dspctrl;  /* embedded control block */
    KLMR_speexenc *speexenc; /* coded voices 1-3 (owned) */
    KLMR_celtenc *celtenc;   /* coded voice 8 (owned) */
    int64_t audio_file_offset; /* where the audio starts in the voice file,
                                  for audio that stays on disk */
} KLMR_audmgr;

/* ---- building and lifetime ---- */

/* Empty owning store of max_spt recordings and audio_alloc samples (raw) or
   bytes (coded), with an encoder for a coded store. NULL for an unknown
   codec, negative sizes, or when memory or the encoder fails. */
KLMR_audmgr *KLMR_audmgr_new_empty(int32_t codec, int32_t max_spt, int32_t audio_alloc, int32_t srate);
/* Replaces the voice's store with a new empty one; its result is the voice's
   new store (NULL when it could not be made; the old store is gone then). */
KLMR_audmgr *KLMR_audmgr_add_audmgr(KLMR_voice *voice, int32_t codec, int32_t max_spt,
                                    int32_t audio_alloc, int32_t srate);
/* NULL allowed. Frees the dictionary, the owned arrays and audio, the
   encoders and the record; never the image. */
void KLMR_audmgr_delete(KLMR_audmgr *audmgr);

/* Adds one recording of nbytes / 2 native 16-bit samples, encoding them
   for a coded store. 1 stored, 0 refused (messages in the voice's error
   buffer for the refusals that log). */
int32_t KLMR_audmgr_addspt(KLMR_voice *voice, const char *name, int32_t name_len,
                           const int16_t *samples, int32_t nbytes, float val1, float val2);
/* Adds one recording given as a coded stream of nbytes bytes of the store's
   codec; a raw store refuses it. 1 stored, 0 refused. */
int32_t KLMR_audmgr_addspt_enc(KLMR_voice *voice, int32_t codec, const char *name, int32_t name_len,
                               const unsigned char *stream, int32_t nbytes, float val1, float val2);

/* ---- decoding ---- */

/* Appends the whole recording's samples (codec delay dropped) to abuf. 1 or 0. */
int32_t KLMR_audmgr_get_spt(KLMR_spurt *spurt, KLMR_voice *voice, KLMR_abuf *abuf,
                            const char *name, int32_t name_len);
/* Leaves in abuf (cleared first) a decoded stretch of the recording that
   covers samples [first, first + count) (count 0: to its end) and sets
   spurt->dec_offset to R: decoded sample k is recording sample R + k. A raw
   store presents the whole recording with R = 0. With the control block's
   concatenation method set, a narrowband Speex store (any method) or a CELT
   store (method 3) fills abuf's capture arrays instead. 1 or 0.
   Library-internal (not exported). */
int32_t _audmgr_get_partialspt(KLMR_spurt *spurt, KLMR_audmgr *audmgr, KLMR_abuf *abuf,
                               const char *name, int32_t name_len, int32_t first, int32_t count);

/* The voice store's control block and sample rate; NULL and 0 for a voice
   without a store. */
KLMR_dspctrl *KLMR_audmgr_dspctrl(KLMR_voice *voice);
int32_t KLMR_audmgr_samplerate(KLMR_voice *voice);

/* ---- voice-image operations (descriptor pairs {count, type}: type 0
   bytes, 1 int32, 2 float32, 3 int16) ---- */

/* 4 + the dictionary's descriptor count; 1 for no store. */
int32_t KLMR_audmgr_desc_sz(const KLMR_audmgr *audmgr);
/* {4 + 2N, int32}, {2N, float32}, {S, int16}, {B, bytes}, the dictionary's
   pairs; for no store {1, int32}. Returns the next free pair. */
int32_t *KLMR_audmgr_fill_desc(const KLMR_audmgr *audmgr, int32_t *out);
/* Section size in bytes; audio_start/audio_end (both written when
   audio_start is non-NULL) bound the audio inside it. No store: 4 and 0s. */
int32_t KLMR_audmgr_data_sz(const KLMR_audmgr *audmgr, int32_t *audio_start, int32_t *audio_end);
/* Bytes after the audio: the dictionary image. */
int32_t KLMR_audmgr_sz_postaudio(const KLMR_audmgr *audmgr);
/* Writes the section at out; returns its end. */
unsigned char *KLMR_audmgr_fill_data(const KLMR_audmgr *audmgr, void *out);
/* Read-only store over the section at image (which must outlive it); NULL
   when it holds no recordings. Trusts the section's counts: use
   KLMR_audmgr_new_const_sz where its size is known. With the voice's audio
   on disk the dictionary is read from voice->data_pstaudio instead. */
KLMR_audmgr *KLMR_audmgr_new_const(KLMR_voice *voice, const void *image);
/* As KLMR_audmgr_new_const, reading nothing beyond size bytes at image (with
   audio on disk: the section up to the audio, then the post-audio block,
   which is trusted to hold the dictionary image). NULL for a section of no
   recordings, and NULL for a refused section: an unknown codec, counts or
   sizes that do not fit, a recording beyond the audio, a bad dictionary.
   A refusal logs "Audmgr: ..." to the voice's error buffer and sets its
   error flag; a section of no recordings leaves both alone. */
KLMR_audmgr *KLMR_audmgr_new_const_sz(KLMR_voice *voice, const void *image, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
