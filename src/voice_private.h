/* Library-internal helpers of the voice sources (not exported).
 *
 * The components a voice owns (lexicons, letter-to-sound, features, cost
 * functions, audio, labels, archiphones, audio library) are built by their
 * own sources.  The voice reaches their constructors, widths and
 * destructors through weak references, so that it frees and queries
 * exactly the components the library contains: a component that exists
 * can only have been made by code that is linked in. */
#ifndef TESSALINE_SRC_VOICE_PRIVATE_H
#define TESSALINE_SRC_VOICE_PRIVATE_H

#include "src/voice.h"

extern "C" {
int KLMR_featmgr_width(KLMR_voice *voice) __attribute__((weak));
void KLMR_featmgr_delete(KLMR_featmgr *fm) __attribute__((weak));
void KLMR_lexmgr_delete(KLMR_lexmgr *mgr) __attribute__((weak));
void KLMR_ltsmgr_delete(KLMR_ltsmgr *mgr) __attribute__((weak));
KLMR_voice_aphone *KLMR_voice_aphone_new(int n) __attribute__((weak));
void KLMR_voice_aphone_delete(KLMR_voice *v) __attribute__((weak));
int KLMR_cfmgr_finalise(KLMR_voice *voice) __attribute__((weak));
void KLMR_cfmgr_delete(KLMR_cfmgr *cfmgr) __attribute__((weak));
void KLMR_audmgr_delete(KLMR_audmgr *manager) __attribute__((weak));
void KLMR_htsmgr_delete(KLMR_htsmgr *mgr) __attribute__((weak));
KLMR_abuf_library *KLMR_abuf_library_new(void) __attribute__((weak));
void KLMR_abuf_library_delete(KLMR_abuf_library *library) __attribute__((weak));
}

/* Feature width of the voice's token rows (0 without a feature manager). */
static inline int _voice_width(const KLMR_voice *v)
{
    if (v == nullptr || v->featmgr == nullptr || KLMR_featmgr_width == nullptr)
        return 0;
    return KLMR_featmgr_width(const_cast<KLMR_voice *>(v));
}

#endif
