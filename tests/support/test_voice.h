// The shared test voice: a small voice built the way voices are built.
//
// tv_build() makes a voice only through the engine's build-mode operations:
// 19 real phones and the archiphone "N" (a e i o u syllabic; m n l r w j v
// z voiced; s f h p t k unvoiced), the XML names, legal onsets, archiphone
// rules ("N" is "m" before a word starting with p, m or w, else "n"), a
// lexicon "main" with every word of kTvWords, a letter-to-sound system
// "en" (each letter its own phone), run features p1 p2 durp1 f0dh1 f0dh2
// nrgp1 (and hp_f0 hp_nrg on the half-phone variant) and build features srcs srcm srce vce_p1 vce_p2 sptid f0p1 f0p2
// lsf12p1 lsf12p2, and a few dozen recordings synthesized here and added to
// the audio store.  Each recording is built from its sentence through the
// front end (pronunciations, archiphones, syllables), then its feature rows
// are extracted in build mode with the recording's unit positions as build
// data, so the token rows are the feature step's own.  Every unit type that
// got no tokens has a hard next-best link to one that has.  Then the cost
// model (target costs on duration, F0 and energy, join costs on F0 and
// LSFs, tij costs) is added and the voice is finished.
//
// Recordings: 0.15 s of silence, the sentence's phones, 0.15 s of silence.
// Voiced phones are harmonic signals of the recording's own constant F0
// (tv_f0(r), distinct per recording) with a phone-specific formant
// envelope, cosine phase, so pitchmarks fall on k * rate / F0; fricatives
// are noise through a phone-specific resonator; plosives a closure then a
// burst.  tv_locate() tells which recording a stretch of output came from
// (exact match, for the raw variant).
//
// The voice is then written by the image writer and loaded back (unless
// load_image is false).  The built store has room for 8 more recordings (2 s each) that tests may add
// with KLMR_audmgr_addspt.  Source times ("srcs" ...) have precision 5.
//
// Variants: codec 0 raw (30 recordings), 1 Speex wideband, 8 CELT (the
// first 10 recordings: coding is slow under the sanitizers); unit type 0 (diphone)
// or 2 (half-phone).  The tiny option keeps three short recordings (for
// brute-force searches).
#ifndef TESSALINE_TESTS_SUPPORT_TEST_VOICE_H
#define TESSALINE_TESTS_SUPPORT_TEST_VOICE_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "src/audio/abuf.h"
#include "src/utt/spurt.h"
#include "src/voice/voice.h"

struct TvOptions {
  int codec = 0;        // 0 raw, 1 Speex wideband, 8 CELT
  bool half_phone = false;
  bool tiny = false;    // three short recordings
  int rate = 16000;
  bool load_image = true;  // false: keep the built voice (its store takes more recordings)
};

// One phone of a recording (sample positions in the recording).
struct TvSegment {
  int phone;            // voice phone id, 0 for the surrounding silences
  int start, end;       // [start, end)
  bool voiced;
};

struct TvRecording {
  std::string name;     // "rec00" ...; the "spurt_id" of its build sentence
  std::string text;     // its words
  float f0;             // Hz, constant
  std::vector<int16_t> wav;
  std::vector<TvSegment> segs;  // silence, phones, silence
};

struct TestVoice {
  KLMR_voice *voice = nullptr;  // the loaded image (or the built voice)
  std::vector<uint8_t> image;   // the voice's image as written
  TvOptions opt;
  std::vector<TvRecording> recs;
  ~TestVoice();
};

// The words of the lexicon: text and pronunciation.
struct TvWord {
  const char *text;
  const char *pron;
};
extern const TvWord kTvWords[];
extern const int kTvNumWords;

// Builds the voice, writes its image and (load_image) loads it back; NULL
// when a step failed (the message is printed).  A process builds each
// option set once: later calls load a fresh voice from the same image.
TestVoice *tv_build(const TvOptions &opt);

// The voice loaded from its image written into the file at path, with
// the token rows and/or the audio left in the file.  Free with
// KLMR_voice_delete.
KLMR_voice *tv_load_split(const TestVoice *tv, const std::string &path, bool tdat_on_disk,
                          bool audio_on_disk);

// F0 of recording r, Hz.
float tv_f0(int r);

// The recording named name, NULL when none.
const TvRecording *tv_recording(const TestVoice *tv, const char *name);

// Finds n samples x in a recording, exactly: 1 with *rec (index) and *pos
// (sample) set, 0 when no recording holds them.
int tv_locate(const TestVoice *tv, const int16_t *x, int n, int *rec, int *pos);

// A few sentences of the voice's words (and one word that only the
// letter-to-sound system knows), as utterance XML.
std::vector<std::string> tv_sentences();

// Runs the front end and the lattice steps on xml as the engine driver does
// and renders every column with the audio step into abuf (driving every
// column of the lattice, 2n + 2 for half-phone voices).  Returns the
// utterance's error type; the utterance is left as the run left it.
// after_column, when given, is called after the audio step of each column;
// before_reset, when given, after the feature step and before the lattice
// reset (where the module's driver reads the signal tags).
int tv_synth(KLMR_spurt *spurt, const char *xml, KLMR_abuf *abuf,
             const std::function<void(int)> &after_column = nullptr,
             const std::function<void()> &before_reset = nullptr);

#endif
