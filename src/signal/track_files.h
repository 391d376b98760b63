/* Track files and frame labels: a track written as seven files beside a
 * base path (raw samples, raw wave, 16-bit WAVE, frame times with labels,
 * frame vectors, vectors every 10 ms, filter history), and a track's frames
 * loaded from a pitch-mark file with its wave.
 *
 * Text files are written with "." as the decimal point whatever the
 * process locale. */
#ifndef TESSALINE_SRC_SIGNAL_TRACK_FILES_H
#define TESSALINE_SRC_SIGNAL_TRACK_FILES_H

#include <stdint.h>

#include "src/signal/track.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes base + ".exc", ".raw", ".wav", ".dat", ".lsp", ".lsp_fix", ".mem";
 * a file that cannot be opened is skipped. */
void KLMR_track_save(const KLMR_track *track, const char *base);
/* Loads a wave and its pitch marks (second field of each line, seconds)
 * into the track's wave, rate and labelled frame ends ("pm" marks, "uv"
 * fillers of u_s seconds across gaps longer than gap_s).  1, or 0 with the
 * track unchanged when a file cannot be read or the marks do not increase. */
int32_t KLMR_track_load_wavpm(KLMR_track *track, const char *pm_path, const char *wav_path,
                              float gap_s, float u_s);
/* Appends a label (created with the first label) for the next frame end. */
void KLMR_track_label_add(KLMR_track *track, const char *name, int32_t len);
/* Label of frame end i, NULL without labels or outside them. */
const char *KLMR_track_label_idx(const KLMR_track *track, int32_t i);
/* 1 when frame end i's label became name, 0 without labels or outside them. */
int32_t KLMR_track_label_replace(KLMR_track *track, int32_t i, const char *name, int32_t len);
int32_t KLMR_track_label_sz(const KLMR_track *track);

#ifdef __cplusplus
}
#endif

#endif
