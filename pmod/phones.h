// One phone of a modification batch: its spans in the batch's input, tempo
// and pitch buffers, its tempo and its resampling ratios.  Positions and
// counts are samples; times in the buffer's entries are seconds.
#ifndef TESSALINE_PMOD_PHONES_H
#define TESSALINE_PMOD_PHONES_H

#include <stdint.h>

#include "src/audio/abuf.h"

class KLMRPMOD_pmodmgr;
class KLMRPMOD_buffer;

class KLMRPMOD_pmodphone {
public:
    KLMRPMOD_pmodphone();

    // Takes the entry's span at the manager's rate, clamped to the samples
    // [0, limit); the span starts at prev_end unless that is 0.  Returns the
    // input end, 0 for a non-phone entry (left untouched).
    int32_t init(KLMRPMOD_pmodmgr *mgr, int32_t prev_end, KLMR_abuf_trans *entry,
                 int32_t index, int32_t limit);
    // Sets the resampling ratios (output samples per input sample) from the
    // request's F0 multipliers; a positive prev or next replaces the start
    // or end ratio.  Then length, slope, total and the stretch tempo.
    void init_pitchchange(KLMR_abuf_trans *entry, float prev_ratio, float next_ratio);
    // Sets the tempo span [pos, pos + len), limited to limit; returns its end.
    int32_t set_tempoi(int32_t pos, int32_t len, int32_t limit);
    // Length, slope and total of the resampling over the tempo span.
    void reset_pitchparams();
    // Resamples the tempo span onto the end of pitch; returns the output end.
    int32_t pitchmod(int32_t pos, const KLMRPMOD_buffer &tempo, KLMRPMOD_buffer &pitch);
    // The requested gain (1 when the request has none).
    float volume() const;
    // Applies the gain to the output span of pitch with ramps from prev_gain
    // and towards 1; peak-aware above 1, the mid offset scaled with the
    // rest of the sample.
    void volumemodnew(float prev_gain, float next_gain, KLMRPMOD_buffer &pitch,
                      const double *peak, const double *mid);
    // Older gain law without offset removal or limiting; not used.
    void volumemod(float prev_gain, float next_gain, KLMRPMOD_buffer &pitch);

    // Sets slope and total from length and the two ratios.
    void calc_slope_total();

    KLMRPMOD_pmodmgr *mgr;
    KLMR_abuf_trans *entry;
    int32_t entry_index;
    int32_t input_start, input_mid, input_end;
    int32_t tempo_start, tempo_end;
    int32_t output_start, output_mid, output_end;
    float tempo;
    float stretch_tempo;
    double stretch_target;  // stretcher output wanted for the batch up to this phone's end
    float length;
    float start_ratio, end_ratio;
    float slope;
    float total;
};

#endif
