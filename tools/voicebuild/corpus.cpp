// Reading a labelled corpus; see corpus.h.
#include "tools/voicebuild/corpus.h"

#include <dirent.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "src/audio/abuf.h"
#include "src/audio/waveio.h"

namespace vb {
namespace {

// Loads a folder of recordings in name order and stops at the first one that breaks a rule. For
// each WAVE file the samples come first, because the phone labels are checked against the wave's
// length; the word labels are then checked against the phones, and the pitch data is read last.
// Label times match when they agree within the tolerance below, and failures leave their message
// in *err.
const double kTol = 0.0015;  // seconds: labels are written with three decimals

bool read_labels(const std::string &path, std::vector<Label> *out, std::string *err) {
  std::ifstream f(path);
  if (!f) {
    *err = path + ": cannot be read";
    return false;
  }
  std::string line;
  int n = 0;
  while (std::getline(f, line)) {
    n++;
    std::istringstream in(line);
    Label l;
    if (!(in >> l.start)) continue;  // blank line
    if (!(in >> l.end >> l.name) || !(l.end >= l.start)) {
      *err = path + ": line " + std::to_string(n) + " is not \"start end name\"";
      return false;
    }
    out->push_back(l);
  }
  return true;
}

// Reads whitespace-separated numbers, line breaks having no meaning: two lists in turn when b is
// given, and one plain list when it is null, as for the pitch marks.
void read_pairs(const std::string &path, std::vector<double> *a, std::vector<double> *b) {
  std::ifstream f(path);
  double x, y;
  while (f >> x) {
    a->push_back(x);
    if (b) {
      if (!(f >> y)) break;
      b->push_back(y);
    }
  }
}

bool tiles(const Recording &r, const std::string &lab, std::string *err) {
  double dur = (double)r.wav.size() / r.rate;
  char msg[200];
  if (r.phones.empty()) {
    *err = lab + ": no phone labels";
    return false;
  }
  double at = 0.0;
  for (size_t i = 0; i < r.phones.size(); i++) {
    // Each start is compared with the previous label's end, not with a running sum, so small
    // rounding differences do not add up: 0.251 after 0.250 passes, 0.253 does not.
    if (fabs(r.phones[i].start - at) > kTol) {
      snprintf(msg, sizeof msg, ": labels do not tile the wave (gap or overlap at %.3f s)", at);
      *err = lab + msg;
      return false;
    }
    at = r.phones[i].end;
  }
  if (fabs(at - dur) > kTol) {
    snprintf(msg, sizeof msg, ": labels do not tile the wave (they end at %.3f s, the wave at %.3f s)",
             at, dur);
    *err = lab + msg;
    return false;
  }
  return true;
}

bool on_boundaries(const Recording &r, const std::string &wrd, std::string *err) {
  auto boundary = [&](double t) {
    // Time zero is a boundary too, although no phone has to end there.
    if (fabs(t) < kTol) return true;
    for (const Label &p : r.phones)
      if (fabs(p.end - t) < kTol) return true;
    return false;
  };
  double last = 0.0;
  for (const Label &w : r.words) {
    // Words must run in order and have length, but gaps between them are allowed, so a pause needs
    // no word.
    if (!boundary(w.start) || !boundary(w.end) || w.start < last - kTol || w.end <= w.start) {
      *err = wrd + ": word \"" + w.name + "\" does not span whole phones";
      return false;
    }
    last = w.end;
  }
  if (r.words.empty()) {
    *err = wrd + ": no word labels";
    return false;
  }
  return true;
}

}  // namespace

bool read_corpus(const std::string &dir, const std::string &marks_dir,
                 std::vector<Recording> *out, std::string *err) {
  DIR *d = opendir(dir.c_str());
  if (!d) {
    *err = dir + ": not a folder";
    return false;
  }
  std::vector<std::string> names;
  while (struct dirent *e = readdir(d)) {
    std::string f = e->d_name;
    if (f.size() > 4 && f.compare(f.size() - 4, 4, ".wav") == 0) names.push_back(f.substr(0, f.size() - 4));
  }
  closedir(d);
  // readdir gives no fixed order; sorting makes the order of the recordings repeatable.
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    *err = dir + ": no WAVE files";
    return false;
  }
  for (const std::string &n : names) {
    Recording r;
    r.name = n;
    std::string base = dir + "/" + n;
    KLMR_abuf *a = KLMR_riff_load((base + ".wav").c_str());
    if (!a || a->wav_sz <= 0) {
      KLMR_abuf_delete(a);
      *err = base + ".wav: not a readable 16-bit mono WAVE file";
      return false;
    }
    r.rate = a->srate;
    // The samples are copied out before the buffer is released.
    r.wav.assign(a->wav, a->wav + a->wav_sz);
    KLMR_abuf_delete(a);
    if (!read_labels(base + ".lab", &r.phones, err) || !tiles(r, base + ".lab", err) ||
        !read_labels(base + ".wrd", &r.words, err) || !on_boundaries(r, base + ".wrd", err))
      return false;
    std::string m = marks_dir + "/" + n;
    read_pairs(m + ".f0", &r.f0_time, &r.f0);
    read_pairs(m + ".pm", &r.marks, nullptr);
    if (r.f0_time.empty()) {
      *err = m + ".f0: no F0 track (run the pitch driver first)";
      return false;
    }
    out->push_back(std::move(r));
  }
  return true;
}

double f0_near(const Recording &r, double t, double half) {
  std::vector<double> v;
  // The binary search relies on f0_time being ascending.
  auto lo = std::lower_bound(r.f0_time.begin(), r.f0_time.end(), t - half);
  for (size_t i = lo - r.f0_time.begin(); i < r.f0_time.size() && r.f0_time[i] <= t + half; i++)
    if (r.f0[i] > 0) v.push_back(r.f0[i]);
  if (v.empty()) return 0.0;
  // With an even number of voiced frames this takes the upper of the middle two: of 100, 110, 120
  // and 130 Hz it returns 120. A median keeps a single octave error from shifting the value.
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

}  // namespace vb
