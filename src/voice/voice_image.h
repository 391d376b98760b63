/* The voice image: the header followed by the voice data, the parts of
 * every component in a fixed order, written from a finished voice and
 * loaded back as a read-only voice over the image.
 *
 * Order of the voice data (each part 4-byte aligned, a multiple of 4):
 *   1 lexicons, 2 letter-to-sound systems, 3-9 WDICT SDICT phone-dict XDICT
 *   ADICT MDICT ODICT, 10 phone table (int32 n, real n, archi n, n x 18
 *   int32), 11 archiphone rules, 12 raw prosody model (136 float32),
 *   13 feature manager, 14 cost functions and matrices, 15 token data
 *   (int32 T, N, statistics flag, T firsts, T counts, N x W int32 rows),
 *   16 type statistics (66 T float32 when flagged), 17 audio store,
 *   18 audio library.
 * Header layout values (offsets from the first byte after the header):
 * VOICE_TDAT_START/END bracket the token rows, VOICE_AUDIO_START/END the
 * audio inside the audio store's part; these are the stretches that may
 * stay in the voice file. */
#ifndef TESSALINE_SRC_VOICE_IMAGE_H
#define TESSALINE_SRC_VOICE_IMAGE_H

#include <stdint.h>

#include "src/voice/voice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- writing (a finished voice whose rows and audio are in memory) ----
 * Every size is summed in 64 bits; a voice whose image would not fit an
 * int32 size, whose token rows or audio stay on disk, or that lacks its
 * dictionaries or token tables is refused: the sizes are 0 and the fill
 * operations write nothing and return NULL. */
int KLMR_voice_desc_sz(KLMR_voice *v);
/* Descriptors {count, type} of the voice data; returns the next free one. */
int32_t *KLMR_voice_fill_desc(KLMR_voice *v, int32_t *out);
int KLMR_voice_data_sz(KLMR_voice *v);
/* Writes parts 1-18 at out (4-aligned) and returns out + data_sz. */
unsigned char *KLMR_voice_fill_data(KLMR_voice *v, void *out);
/* VOICE_DATA_SZ (0 when refused) and the four layout offsets (any pointer
 * may be NULL; all are set to 0 when refused). */
int KLMR_voice_data_sz_offsets(KLMR_voice *v, int32_t *tdat_start, int32_t *tdat_end,
                               int32_t *audio_start, int32_t *audio_end);

/* Uninitialised array of n descriptors (2 n int32); NULL for n < 0. */
int32_t *KLMR_voice_desc_new(int n);
void KLMR_voice_desc_delete(int32_t *d);
/* Zero-filled, 4-aligned buffer of size bytes for an image; a loaded voice
 * frees the blocks it is given with KLMR_voice_data_delete. */
uint8_t *KLMR_voice_data_new(int32_t size);
void KLMR_voice_data_delete(uint8_t *p);

/* ---- loading ----
 * A voice is returned whenever memory allows (also for a damaged image):
 * it takes ownership of image (a KLMR_voice_data_new block) and has an
 * error buffer; loading stops at the first damaged part, with its message
 * in KLMR_voice_error(v) and v->error_flag set. */
KLMR_voice *KLMR_voice_new_const(void *image, int32_t size);
KLMR_voice *KLMR_voice_new_const_emb(int32_t size, void *image);
/* Loader for a voice file read in pieces.  size: the whole image (header
 * and data); file_offset: where the image starts in the file at path.
 * head: the image from its start, up to the first token row (rows on
 * disk), else up to the audio (audio on disk), else all of it.
 * tdat_block (rows on disk): the image from the end of the rows, up to the
 * audio when the audio stays on disk (then mid_size bytes) or to the end.
 * audio_block (audio on disk): the image from the end of the audio to its
 * end.  tdat_size: bytes of the token rows; mid_size: bytes between the
 * rows and the audio.  Every size is checked against the header's layout
 * before anything is read.  The voice owns head and the blocks it uses. */
KLMR_voice *KLMR_voice_new_const_emb_offset(int32_t size, void *head, int32_t head_size,
                                            void *tdat_block, int32_t tdat_size,
                                            void *audio_block, const char *path,
                                            int tdat_on_disk, int32_t mid_size,
                                            int audio_on_disk, int64_t file_offset);

#ifdef __cplusplus
}
#endif

#endif
