// tessaline_voicebuild: builds voice images from a labelled corpus.
//
//   tessaline_voicebuild CORPUS_DIR LEXICON [--marks DIR] [--raw OUT] [--speex OUT]
//
// CORPUS_DIR holds NAME.wav (16-bit mono) with NAME.lab (phones, pauses
// named "pau") and NAME.wrd (words); DIR (default CORPUS_DIR) holds the
// pitch driver's NAME.f0 and NAME.pm.  LEXICON is a lexicon in Festival's
// compiled CMU form.  --raw and --speex name the images to write (raw
// samples, Speex wideband).  Exit status 0 when every image was written.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "tools/voicebuild/corpus.h"
#include "tools/voicebuild/lexicon.h"
#include "tools/voicebuild/lts_learn.h"
#include "tools/voicebuild/voice_build.h"

namespace {

double now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

int usage() {
  fprintf(stderr, "usage: tessaline_voicebuild CORPUS_DIR LEXICON [--marks DIR] [--raw OUT] "
                  "[--speex OUT]\n");
  return 2;
}

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return usage();
  std::string corpus = argv[1], lexfile = argv[2], marks = corpus;
  std::vector<std::pair<int, std::string>> outs;
  for (int i = 3; i < argc; i++) {
    if (i + 1 >= argc) return usage();
    if (!strcmp(argv[i], "--marks")) marks = argv[++i];
    else if (!strcmp(argv[i], "--raw")) outs.push_back({0, argv[++i]});
    else if (!strcmp(argv[i], "--speex")) outs.push_back({1, argv[++i]});
    else return usage();
  }
  if (outs.empty()) return usage();
  double t0 = now();
  std::string err;
  vb::Lexicon lex;
  if (!vb::read_lexicon(lexfile, &lex, &err)) {
    fprintf(stderr, "voicebuild: %s\n", err.c_str());
    return 1;
  }
  fprintf(stderr, "voicebuild: lexicon %zu entries, %zu phones (%.1f s)\n", lex.entries.size(),
          lex.phones.size(), now() - t0);
  std::vector<vb::Recording> recs;
  if (!vb::read_corpus(corpus, marks, &recs, &err)) {
    fprintf(stderr, "voicebuild: %s\n", err.c_str());
    return 1;
  }
  vb::BuildInput in;
  in.lex = &lex;
  in.recs = &recs;
  in.corpus_dir = corpus;
  std::vector<std::string> phones;
  if (!vb::corpus_phones(in, &phones, &err)) {
    fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  fprintf(stderr, "voicebuild: corpus %zu recordings, %zu phones (%.1f s)\n", recs.size(),
          phones.size(), now() - t0);
  vb::LtsModel lts = vb::learn_lts(lex);
  in.lts = &lts;
  fprintf(stderr, "voicebuild: letter-to-sound %zu rules learned, %.1f%% of words aligned (%.1f s)\n",
          lts.rules.size(), 100 * lts.aligned_share, now() - t0);
  for (auto &o : outs) {
    std::vector<uint8_t> img = vb::build_voice(in, o.first, &err);
    if (img.empty()) {
      fprintf(stderr, "%s\n", err.c_str());
      return 1;
    }
    if (!write_file(o.second, img)) {
      fprintf(stderr, "voicebuild: %s: cannot be written\n", o.second.c_str());
      return 1;
    }
    fprintf(stderr, "voicebuild: wrote %s (%s, %.1f MB, %.1f s)\n", o.second.c_str(),
            o.first ? "Speex" : "raw", img.size() / 1e6, now() - t0);
  }
  return 0;
}
