// Complete voices written to images and loaded back, whole or in pieces.
//
// tess_complete_voice(seed) builds a finished diphone voice on the cost
// fixture (phones, dictionaries, features, token rows, cost model) and adds
// one lexicon, the letter-to-sound system of the lexicon fixture, rules for
// the archiphone "A", a hard next-best link, a raw prosody model, type
// statistics, one audio-library clip and an audio store of three short
// recordings (codec 0 raw, 1-3 Speex, 8 CELT), so that every part of an
// image has content.  Delete it with KLMR_voice_delete.
#ifndef TESSALINE_TESTS_SUPPORT_IMAGE_FIXTURE_H
#define TESSALINE_TESTS_SUPPORT_IMAGE_FIXTURE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "src/voice/voice.h"

KLMR_voice *tess_complete_voice(unsigned seed, int codec = 0);

// The voice's whole image (header finalised, then the data) in a
// KLMR_voice_data_new block of *size bytes; NULL when the writer refuses.
uint8_t *tess_voice_image(KLMR_voice *v, int32_t *size);
// The same image as bytes (empty when refused).
std::vector<uint8_t> tess_voice_image_bytes(KLMR_voice *v);

// Header layout values of an image (offsets after the header, header size).
struct TessImageLayout {
  int64_t header_sz, tdat_start, tdat_end, audio_start, audio_end, data_sz;
};
bool tess_image_layout(const std::vector<uint8_t> &image, TessImageLayout *l);

// Writes the image at file_offset into the file at path (junk bytes before
// it) and loads it the way a voice file is read in pieces: the token rows
// and/or the audio stay in the file.  The voice owns its blocks.
KLMR_voice *tess_split_load(const std::vector<uint8_t> &image, const std::string &path,
                            bool tdat_on_disk, bool audio_on_disk, int64_t file_offset);

// Empty when the two voices hold the same content part for part (token
// rows of a voice whose rows stay on disk are read from its file); else a
// description of the first difference.
std::string tess_voice_diff(const KLMR_voice *a, const KLMR_voice *b);

#endif
