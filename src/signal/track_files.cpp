// Track files, track labels and the pitch-mark loader.
#include "src/signal/track_files.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/audio/abuf.h"
#include "src/audio/waveio.h"
#include "src/signal/track_private.h"
#include "toolkit/c_locale.h"
#include "toolkit/dict.h"

namespace {

// Closes the file on every return path of its user. f is null when the open failed, so test it
// before use.
struct File {
  FILE *f;
  explicit File(const std::string &path, const char *mode) : f(std::fopen(path.c_str(), mode)) {}
  ~File() {
    if (f) std::fclose(f);
  }
};

// Rounds first, then limits, because converting an out-of-range double to int16_t is undefined. In
// unit scale 0.5 becomes 16384, while 1.0 becomes 32768 and is held at 32767.
int16_t to_sample(float v, bool unit_scale) {
  double x = std::nearbyint(static_cast<double>(v) * (unit_scale ? 32768.0 : 1.0));
  // Only NaN differs from itself. It would pass both limit tests below, so it is turned into
  // silence here.
  if (!(x == x)) return 0;
  if (x > 32767.0) return 32767;
  if (x < -32768.0) return -32768;
  return static_cast<int16_t>(x);
}

void write_wave(const KLMR_track *t, const std::string &path) {
  KLMR_abuf *ab = KLMR_abuf_new(t->srate);
  if (!ab) return;
  int n = t->wave ? KLUX_floatarray_sz(t->wave) : 0;
  if (n > 0 && KLMR_abuf_wav_extend(ab, n)) {
    const float *w = _track_floats(t->wave);
    // A mode 2 wave is treated as unit scale and multiplied by 32768; other modes are only rounded
    // and limited.
    for (int i = 0; i < n; ++i) ab->wav[i] = to_sample(w[i], t->mode == KLMR_TRACK_CELT);
    ab->wav_sz = n;
  }
  KLMR_riff_save(ab, path.c_str());
  KLMR_abuf_delete(ab);
}

void write_vector(FILE *f, const KLMR_track *t, int frame) {
  if (t->nvalues <= 0) return;
  int have = t->values ? KLUX_floatarray_sz(t->values) : 0;
  for (int k = 0; k < t->nvalues; ++k) {
    long idx = static_cast<long>(frame) * t->nvalues + k;
    // Values the track does not hold print as 0, so each line keeps nvalues columns.
    std::fprintf(f, "%.6f ", idx < have ? KLUX_floatarray_idx(t->values, static_cast<int>(idx)) : 0.0f);
  }
  std::fputc('\n', f);
}

void write_times(const KLMR_track *t, const std::string &path) {
  File out(path, "w");
  if (!out.f) return;
  float start = 0.0f;
  // Each frame starts where the previous one ended. At 16000 Hz, ends 160 and 320 give 0 to 0.01
  // and 0.01 to 0.02 seconds. "B" stands in when a frame has no label, whereas an empty label
  // prints as nothing.
  for (int i = 0; i < _track_nends(t); ++i) {
    float end = t->srate > 0 ? static_cast<float>(_track_end(t, i)) / static_cast<float>(t->srate) : 0.0f;
    const char *label = KLMR_track_label_idx(t, i);
    std::fprintf(out.f, "%.6f %.6f %s\n", start, end, label ? label : "B");
    start = end;
  }
}

void write_vectors(const KLMR_track *t, const std::string &path) {
  File out(path, "w");
  if (!out.f) return;
  for (int i = 0; i < _track_nends(t); ++i) write_vector(out.f, t, i);
}

/* One vector every 10 ms: that of the first frame ending at or after each
 * position.  A rate below 100 Hz gives a step under one sample: no lines. */
void write_fixed_vectors(const KLMR_track *t, const std::string &path) {
  File out(path, "w");
  if (!out.f) return;
  int step = static_cast<int>(0.01 * t->srate);
  int nends = _track_nends(t);
  if (step < 1 || nends == 0) return;
  int last = _track_last_end(t);
  int j = 0;
  // At 16000 Hz the step is 160 and the positions are 80, 240, 400 and so on. Positions only grow,
  // so j never has to move back: with ends 160, 320, 480 these three pick frames 0, 1 and 2.
  for (long d = step / 2; d < last; d += step) {
    while (j < nends - 1 && _track_end(t, j) < d) ++j;
    write_vector(out.f, t, j);
  }
}

void write_history(const KLMR_track *t, const std::string &path) {
  File out(path, "w");
  if (!out.f) return;
  int n = t->history ? KLUX_floatarray_sz(t->history) : 0;
  for (int i = 0; i < n; ++i) std::fprintf(out.f, "%.6f\n", KLUX_floatarray_idx(t->history, i));
}

int round_half_up(double x) { return static_cast<int>(x + 0.5); }

/* Pitch-mark times (seconds) up to the first line without a second field or
 * whose time rounds to sample 0.  False when the file cannot be read. */
bool read_marks(const char *path, int rate, std::vector<int> *marks) {
  File in(path, "r");
  if (!in.f) return false;
  char line[256];
  while (std::fgets(line, sizeof line, in.f)) {
    // A last line without a newline is still complete, which the end-of-file test catches;
    // otherwise a missing newline means the buffer was too short for the line.
    bool whole = std::strchr(line, '\n') != nullptr || std::feof(in.f);
    char *first_end = line + std::strspn(line, " \t\r\n");
    first_end += std::strcspn(first_end, " \t\r\n");
    // The first field is skipped whatever it holds. Newlines count as blanks here, so a line with
    // one field leaves second at the terminator and ends the list.
    char *second = first_end + std::strspn(first_end, " \t\r\n");
    if (*second == '\0') break;
    char *stop = nullptr;
    double t = tess_strtod_c(second, &stop);
    // A second field that does not start with a number also ends the list.
    if (stop == second) break;
    // At 16000 Hz, 0.01 s becomes sample 160, while 0.00003 s gives 0.48 and rounds to 0, which
    // stops the reading.
    int p = round_half_up(t * rate);
    if (p == 0) break;
    marks->push_back(p);
    if (!whole) {  // the rest of a line longer than 255 bytes is not a mark
      int c;
      while ((c = std::fgetc(in.f)) != EOF && c != '\n') {
      }
    }
  }
  return true;
}

}  // namespace

extern "C" {

void KLMR_track_save(const KLMR_track *track, const char *base) {
  if (track == nullptr || base == nullptr) return;
  // fprintf takes its decimal separator from the current numeric locale, so this object must stay
  // alive across all the writers below.
  TessCNumericScope c_numbers;
  std::string b(base);
  KLUX_floatarray_write(track->samples, (b + ".exc").c_str());
  KLUX_floatarray_write(track->wave, (b + ".raw").c_str());
  write_wave(track, b + ".wav");
  write_times(track, b + ".dat");
  write_vectors(track, b + ".lsp");
  write_fixed_vectors(track, b + ".lsp_fix");
  write_history(track, b + ".mem");
}

void KLMR_track_label_add(KLMR_track *track, const char *name, int32_t len) {
  if (track == nullptr) return;
  if (name == nullptr) name = "";
  if (len < 0) len = static_cast<int32_t>(std::strlen(name));
  // The dictionary and index array are made at the first label, so unlabelled tracks carry
  // neither.
  if (track->label_dict == nullptr) {
    track->label_dict = KLUX_dict_new_empty(10);
    track->labels = KLUX_intarray_new();
    if (!track->label_dict || !track->labels) {
      // Both are dropped if either is missing, so that a non-null label_dict implies a usable
      // labels array.
      KLUX_dict_delete(track->label_dict);
      KLUX_intarray_delete(track->labels);
      track->label_dict = nullptr;
      track->labels = nullptr;
      return;
    }
  }
  /* An empty name has no dictionary entry: it is stored as index 0. */
  int idx = len > 0 ? KLUX_dict_add_entry(track->label_dict, name, len) : 0;
  KLUX_intarray_add(track->labels, idx);
}

// Null means there is no label at i, while "" means an empty label was stored; write_times depends
// on the difference.
const char *KLMR_track_label_idx(const KLMR_track *track, int32_t i) {
  if (track == nullptr || track->label_dict == nullptr || i < 0 || i >= KLMR_track_label_sz(track))
    return nullptr;
  int idx = KLUX_intarray_idx(track->labels, i);
  return idx == 0 ? "" : KLUX_dict_lookup_index(track->label_dict, idx);
}

int32_t KLMR_track_label_replace(KLMR_track *track, int32_t i, const char *name, int32_t len) {
  if (track == nullptr || track->label_dict == nullptr || i < 0 || i >= KLMR_track_label_sz(track))
    return 0;
  if (name == nullptr) name = "";
  if (len < 0) len = static_cast<int32_t>(std::strlen(name));
  // Only the index of the frame changes. The former name stays in the dictionary, where other
  // frames may still use it.
  int idx = len > 0 ? KLUX_dict_add_entry(track->label_dict, name, len) : 0;
  KLUX_intarray_replace(track->labels, i, idx);
  return 1;
}

int32_t KLMR_track_label_sz(const KLMR_track *track) {
  return track == nullptr || track->labels == nullptr ? 0 : KLUX_intarray_sz(track->labels);
}

// Builds the frame ends in a local list and touches the track only after every mark has been
// accepted, so a refused file leaves it unchanged. Marks become "pm" ends, and long gaps between
// them are filled with "uv" ends.
int32_t KLMR_track_load_wavpm(KLMR_track *track, const char *pm_path, const char *wav_path, float gap_s,
                              float u_s) {
  if (track == nullptr || pm_path == nullptr || wav_path == nullptr || !_track_writable(track)) return 0;
  KLMR_abuf *wav = KLMR_riff_load(wav_path);
  if (wav == nullptr) return 0;
  int rate = wav->srate;
  std::vector<int> marks;
  if (rate <= 0 || !read_marks(pm_path, rate, &marks)) {
    KLMR_abuf_delete(wav);
    return 0;
  }
  const int gmax = round_half_up(gap_s * rate), u = round_half_up(u_s * rate);
  std::vector<std::pair<int, const char *>> ends;
  int prev = 0;
  /* Fillers step by u samples: with u below one sample they could never
   * close a gap, so none are placed. */
  auto fill_gap = [&](int upto) {
    if (u < 1) return;
    // Advances the shared prev, which the midpoint code relies on. From prev = 0 to a mark at 1000
    // with gmax = 320 and u = 160, fillers land at 160, 320, 480 and 640; another would leave only
    // 200, so it stops.
    while (upto - (prev + u) > gmax) {
      prev += u;
      ends.emplace_back(prev, "uv");
    }
  };
  for (int p : marks) {
    if (p <= prev) {  // marks must increase: a repeated or earlier mark is refused
      KLMR_abuf_delete(wav);
      return 0;
    }
    if (p - prev > gmax) {
      fill_gap(p);
      // Splits what the fillers left over. In the example above that is (640 + 1000) / 2 = 820,
      // followed by the mark itself at 1000.
      ends.emplace_back((prev + p) / 2, "uv");
    }
    ends.emplace_back(p, "pm");
    prev = p;
  }
  const int len = wav->wav_sz;
  // The stretch after the last mark is treated alike. With prev = 1000 and a wave of 1400 samples,
  // 240 would remain after one step, so no filler is placed and the closing ends are 1200 and
  // 1400.
  fill_gap(len);
  /* The closing fillers keep frame ends increasing when the last mark
   * stands at the wave's end. */
  for (int e : {(len + prev) / 2, len})
    if (ends.empty() ? e > 0 : e > ends.back().first) ends.emplace_back(e, "uv");

  KLUX_floatarray_clear(track->wave);
  for (int i = 0; i < len; ++i) KLUX_floatarray_add(track->wave, static_cast<float>(wav->wav[i]));
  KLUX_intarray_clear(track->ends);
  // KLMR_track_label_add appends, so old labels would shift every new one against its frame end.
  // With both pointers null, the first add starts a fresh dictionary.
  KLUX_intarray_delete(track->labels);
  KLUX_dict_delete(track->label_dict);
  track->labels = nullptr;
  track->label_dict = nullptr;
  // One label per end, added in the same order, keeps label i paired with frame i.
  for (const auto &e : ends) {
    KLUX_intarray_add(track->ends, e.first);
    KLMR_track_label_add(track, e.second, -1);
  }
  track->srate = rate;
  KLMR_abuf_delete(wav);
  return 1;
}

}  // extern "C"
