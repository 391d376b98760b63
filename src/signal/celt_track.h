/* CELT band-domain processing of signal tracks (mode 2): the frame size of
 * a rate, smoothing of band amplitudes across a join, rendering of captured
 * frames with the codec's own synthesis steps, and the crossfade of the
 * rendered waves.
 *
 * A CELT track holds per frame F normalised coefficients (samples), the
 * mode's effective band count of linear band amplitudes followed by the
 * frame's transient value (the short-block count; values), and frame ends
 * every F samples.  Rendered waves are in +-1. */
#ifndef TESSALINE_SRC_SIGNAL_CELT_TRACK_H
#define TESSALINE_SRC_SIGNAL_CELT_TRACK_H

#include <stdint.h>

#include "src/signal/track.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Frame size of the CELT rate table (512 for rates it does not list). */
int32_t KLMR_celt_framesize(int32_t srate);
/* Makes the band amplitudes of the right track r continue from the left
 * track l's last frames: copies over the left zone (up to ls samples of
 * non-transient frames) and a linearly fading correction over the right
 * zone (up to rs samples).  Nothing when l ends on a transient frame. */
void KLMR_track_celt_smooth(int32_t F, const KLMR_track *l, KLMR_track *r, int32_t rs, int32_t ls);
/* Renders frames 0 .. k into the track's wave (appended when append),
 * leaving out the head and tail margins.  1, or 0 when refused. */
int32_t KLMR_track_celt_render_upto(KLMR_track *track, int32_t k, int32_t append);
/* Crossfades s's wave onto d's over n samples (Hann), d takes s's values,
 * frame ends and tail margin; d's samples stay. */
void KLMR_track_append_celt(KLMR_track *d, const KLMR_track *s, int32_t n);

#ifdef __cplusplus
}
#endif

#endif
