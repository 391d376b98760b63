/*
 * Codec glue: Speex (narrowband, wideband, ultra-wideband) and CELT (custom
 * modes, the CELT layer of Opus) for unit audio.
 *
 * Coded unit-audio stream: one stream per recording, a sequence of frame
 * records without header, terminator or padding; each record is one length
 * byte n followed by n codec bytes (one Speex bit-packer frame, or the output
 * of one CELT encode call). A recording of S samples is stored as
 * floor(S / F) + 1 frames, the last one padded with zeros. Speex reads its
 * length byte as signed (at most 127 bytes), CELT as unsigned (at most 255).
 *
 * Codec numbers: 1 Speex wideband, 2 Speex narrowband, 3 Speex
 * ultra-wideband, 8 CELT.
 *
 * Decoders run normally (16-bit samples appended to an audio buffer) or in
 * capture mode (codec parameters appended to the buffer's capture arrays):
 * narrowband Speex yields per subframe the LSPs of the synthesis filter and,
 * as samples, the excitation; CELT yields per frame the band amplitudes, the
 * short-block count and the normalised coefficients.
 *
 * Narrowband capture order: the decoder's output runs one subframe behind
 * its excitation, so the LSPs a subframe computes filter the next output
 * subframe. A decode appends, per frame, the F excitation samples that the
 * frame outputs, 4 frame ends and the 4 LSP vectors of its subframes, and
 * then drops the very last vector (it would filter a subframe after the
 * decode). With the "no filter" vector the caller places first (a fresh
 * decoder's filter), vector j is the filter of output subframe j.
 */
#ifndef TESSALINE_SRC_COMPRESSION_H
#define TESSALINE_SRC_COMPRESSION_H

#include <stdint.h>

#include <speex/speex.h>
#include <speex/speex_bits.h>

#include "src/audio/abuf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opus custom-mode objects (opus_custom.h); only pointers are held here. */
struct OpusCustomMode;
struct OpusCustomEncoder;
struct OpusCustomDecoder;

#define KLMR_CODEC_NONE 0
#define KLMR_CODEC_SPEEX_WB 1
#define KLMR_CODEC_SPEEX_NB 2
#define KLMR_CODEC_SPEEX_UWB 3
#define KLMR_CODEC_CELT 8

/* Preroll frames decoded ahead of the first wanted sample. */
#define KLMR_SPEEX_PREROLL 40
#define KLMR_CELT_PREROLL 20

typedef struct KLMR_speexenc {
    SpeexBits bits;        /* bit packer */
    void *state;           /* Speex encoder state */
    int32_t frame_size;    /* F, samples */
    int16_t *frame16;      /* 16-bit frame buffer, F samples */
    float *framef;         /* float frame buffer, F values */
    unsigned char *out;    /* output stream buffer (owned) */
    int32_t out_alloc;     /* its capacity, bytes */
    int32_t out_sz;        /* bytes filled */
    float quality;
    int32_t codec;
    int32_t srate;
} KLMR_speexenc;

typedef struct KLMR_celtenc {
    struct OpusCustomEncoder *enc; /* NULL for a codec other than 8 */
    int32_t frame_size;    /* F, samples */
    int16_t *scratch16;    /* 16-bit scratch buffer, F samples */
    int16_t *frame;        /* frame buffer receiving the 16-bit input frame
                              (room for F values of 4 bytes) */
    unsigned char *out;    /* output stream buffer (owned) */
    int32_t out_alloc;     /* its capacity, bytes */
    int32_t out_sz;        /* bytes filled */
    int32_t complexity;
    int32_t codec;         /* 8 */
    int32_t srate;
    struct OpusCustomMode *mode;
    int32_t bytes_per_frame;
} KLMR_celtenc;

typedef struct KLMR_speexdec {
    SpeexBits bits;        /* bit reader */
    void *state;           /* Speex decoder state */
    int32_t frame_size;    /* F, samples */
    unsigned char *bytes;  /* 2F bytes: the stored frame being decoded */
    float *fbuf;           /* F values */
    int32_t codec;
    int32_t srate;
    float *lsp;            /* LSP capture buffer (subframes x LPC order), NULL
                              while capture is off; owned */
    int32_t nbsubframes;   /* subframes per frame, 0 while capture is off */
    int32_t lpcsize;       /* LPC order, 0 while capture is off */
} KLMR_speexdec;

typedef struct KLMR_celtdec {
    struct OpusCustomDecoder *dec; /* NULL for a codec other than 8 */
    int32_t frame_size;    /* F, samples */
    unsigned char *bytes;  /* 2F bytes */
    float *fbuf;           /* F values */
    int32_t codec;         /* 8 */
    int32_t srate;
    int32_t delay;         /* samples */
    struct OpusCustomMode *mode;
    int32_t nbands;        /* band values per frame, 0 while capture is off */
    float *bands;          /* band capture buffer, NULL while capture is off; owned */
    float *mdcts;          /* coefficient capture buffer, NULL while capture is off; owned */
} KLMR_celtdec;

/* ---- encoders ---- */

/* Speex encoder (codec 2 narrowband, 1 wideband, any other ultra-wideband):
   VBR at the given quality, complexity 10. NULL for a sample rate <= 0 or
   when memory runs out. */
KLMR_speexenc *KLMR_speexenc_new(int32_t codec, int32_t srate, float quality);
/* CELT encoder at the bit rate of the rate table. */
KLMR_celtenc *KLMR_celtenc_new(int32_t complexity, int32_t codec, int32_t srate);
/* CELT encoder at kbps; for a codec other than 8 the record has no encoder.
   NULL when the mode or the encoder cannot be created. */
KLMR_celtenc *KLMR_celtenc_new_bitrate(int32_t complexity, int32_t codec,
                                       int32_t srate, int32_t kbps);

/* Replace the encoder's output with the stream of nbytes / 2 samples.
   Return 1, or 0 on failure (negative length, a frame longer than its
   length byte can hold, a codec error, no encoder, memory); the output
   then holds only the frames written before the failure. */
int32_t KLMR_audmgr_speex_encode(KLMR_speexenc *enc, const int16_t *samples, int32_t nbytes);
int32_t KLMR_audmgr_celt_encode(KLMR_celtenc *enc, const int16_t *samples, int32_t nbytes);

unsigned char *KLMR_audmgr_speex_encode_compressed(KLMR_speexenc *enc);
int32_t KLMR_audmgr_speex_encode_compressed_filled(KLMR_speexenc *enc);
unsigned char *KLMR_audmgr_celt_encode_compressed(KLMR_celtenc *enc);
int32_t KLMR_audmgr_celt_encode_compressed_filled(KLMR_celtenc *enc);

void KLMR_speexenc_delete(KLMR_speexenc *enc);
void KLMR_celtenc_delete(KLMR_celtenc *enc);

/* ---- decoders ---- */

KLMR_speexdec *KLMR_speexdec_new(int32_t codec, int32_t srate);
/* NULL when the mode or the decoder cannot be created. */
KLMR_celtdec *KLMR_celtdec_new(int32_t codec, int32_t srate);

/* Decode the stretch [first, first + wanted) of one recording's stream
   (wanted 0 = to the end of the stream) into abuf: its samples, or its
   capture arrays when capture is on. Returns the recording position of the
   first sample the call put into the buffer: recording sample s is at
   index s - result. */
int32_t KLMR_audmgr_speex_decode(KLMR_speexdec *dec, const unsigned char *stream,
                                 int32_t len, int32_t first, int32_t wanted,
                                 KLMR_abuf *abuf);
int32_t KLMR_audmgr_celt_decode(KLMR_celtdec *dec, const unsigned char *stream,
                                int32_t len, int32_t first, int32_t wanted,
                                KLMR_abuf *abuf);

/* Decode the encoder's whole current output into abuf (round-trip check). */
int32_t TEMP_speex_decode_test(KLMR_speexdec *dec, KLMR_speexenc *enc, KLMR_abuf *abuf);
int32_t TEMP_celt_decode_test(KLMR_celtdec *dec, KLMR_celtenc *enc, KLMR_abuf *abuf);

void KLMR_speexdec_delete(KLMR_speexdec *dec);
void KLMR_celtdec_delete(KLMR_celtdec *dec);

/* ---- capture set-up (codec side) ---- */

/* Speex narrowband decoder state: allocate a zero-filled capture buffer of
   subframes x LPC order floats and attach it; the caller stores it in its
   KLMR_speexdec record, which frees it. NULL for another kind of state. */
float *KLMR_set_lsp(void *state);
/* Subframes per frame (4) and LPC order (10) of a narrowband decoder state;
   0 for another kind of state. */
int32_t KLMR_speex_nbsubframes(void *state);
int32_t KLMR_speex_lpcsize(void *state);

/* CELT decoder: allocate and attach the band buffer (effective bands + 1
   floats) and the coefficient buffer (n floats, at least one frame). */
float *KLMR_set_bands(struct OpusCustomDecoder *dec);
float *KLMR_set_mdcts(struct OpusCustomDecoder *dec, int32_t n);
/* Band values per frame: effective band count + 1. */
int32_t KLMR_celt_no_bands(struct OpusCustomDecoder *dec);
/* Overlap of the decoder's mode, samples. */
int32_t KLMR_celt_get_overlap(struct OpusCustomDecoder *dec);

#ifdef __cplusplus
}
#endif

#endif
