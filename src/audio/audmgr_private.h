/* Library-internal helpers shared by the audio manager's sources. */
#ifndef TESSALINE_SRC_AUDIO_AUDMGR_PRIVATE_H
#define TESSALINE_SRC_AUDIO_AUDMGR_PRIVATE_H

#include <stdint.h>

#include "src/audio/audmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 for the Speex codecs 1-3. */
static inline int32_t _audmgr_codec_speex(int32_t codec) {
    return codec == KLMR_CODEC_SPEEX_WB || codec == KLMR_CODEC_SPEEX_NB || codec == KLMR_CODEC_SPEEX_UWB;
}
/* 1 for the codecs a store can hold: 0 raw, 1-3 Speex, 8 CELT. */
static inline int32_t _audmgr_codec_known(int32_t codec) {
    return codec == KLMR_CODEC_NONE || _audmgr_codec_speex(codec) || codec == KLMR_CODEC_CELT;
}
/* Control-block defaults of both constructors. */
void _audmgr_dspctrl_defaults(KLMR_dspctrl *ctrl);
/* Encoder of a coded store: Speex for 1-3, CELT for 8 (quality and
   complexity 10). Leaves both NULL for a raw store or a failed encoder. */
void _audmgr_make_encoder(KLMR_audmgr *audmgr);
/* The partial decode; with capture 0 the decoder runs normally whatever the
   control block asks (the whole-recording path). */
int32_t _audmgr_decode_spt(KLMR_spurt *spurt, KLMR_audmgr *audmgr, KLMR_abuf *abuf, const char *name,
                           int32_t name_len, int32_t first, int32_t count, int32_t capture);

#ifdef __cplusplus
}
#endif

#endif
