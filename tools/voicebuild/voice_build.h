// Building a voice image from a read corpus, lexicon and learned
// letter-to-sound rules, only through the engine's build-mode operations.
#ifndef TESSALINE_TOOLS_VOICEBUILD_VOICE_BUILD_H
#define TESSALINE_TOOLS_VOICEBUILD_VOICE_BUILD_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/voicebuild/corpus.h"
#include "tools/voicebuild/lexicon.h"
#include "tools/voicebuild/lts_learn.h"

namespace vb {

struct BuildInput {
  const Lexicon *lex;
  const LtsModel *lts;
  const std::vector<Recording> *recs;
  std::string corpus_dir;   // for messages
  std::string pause = "pau";  // label of pauses in the phone labels
  std::string name = "tessaline-corpus";
};

// The corpus's phones (pause excluded), sorted; false with *err naming the
// label file of the first phone the lexicon does not know.
bool corpus_phones(const BuildInput &in, std::vector<std::string> *phones, std::string *err);

// The voice image (header and data) with the audio stored by codec (0
// raw, 1 Speex wideband); empty with *err on failure.  Prints progress.
std::vector<uint8_t> build_voice(const BuildInput &in, int codec, std::string *err);

}  // namespace vb

#endif
