// A labelled speech corpus: per recording a WAVE file with phone (".lab")
// and word (".wrd") label files ("start end name" lines, seconds) that
// tile it, and the F0 track (".f0") and pitch marks (".pm") the pitch
// driver wrote for it.
#ifndef TESSALINE_TOOLS_VOICEBUILD_CORPUS_H
#define TESSALINE_TOOLS_VOICEBUILD_CORPUS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace vb {

struct Label {
  double start, end;  // seconds
  std::string name;
};

struct Recording {
  std::string name;  // file name without ".wav"
  int rate = 0;
  std::vector<int16_t> wav;
  std::vector<Label> phones;  // tile [0, wave end]; pauses named by the pause label
  std::vector<Label> words;
  std::vector<double> f0_time, f0;  // Hz every few ms, 0 where unvoiced
  std::vector<double> marks;        // pitch marks, seconds, ascending
};

// Reads every NAME.wav of dir with its labels and the pitch files in
// marks_dir.  Refuses (false, *err naming the file) a recording without
// labels, whose phone labels do not tile the wave or whose word labels do
// not lie on phone boundaries.
bool read_corpus(const std::string &dir, const std::string &marks_dir,
                 std::vector<Recording> *out, std::string *err);

// F0 (Hz) at time t: the median of the voiced frames within +-half of t,
// 0 when none is voiced.
double f0_near(const Recording &r, double t, double half);

}  // namespace vb

#endif
