/* Library-internal helpers of the voice sources (not exported).
 *
 * The components a voice owns (lexicons, letter-to-sound, features, cost
 * functions, archiphones, audio store, audio library, label manager) come
 * with their own headers; the voice sources make, load and free them. */
#ifndef TESSALINE_SRC_VOICE_PRIVATE_H
#define TESSALINE_SRC_VOICE_PRIVATE_H

#include "src/audio/abuf_library.h"
#include "src/front/aphone.h"
#include "src/cost/cf.h"
#include "src/features/features.h"
#include "src/features/hts.h"
#include "src/audio/audmgr.h"
#include "src/voice/voice_image.h"
#include "src/front/lexicon.h"
#include "src/front/lts.h"
#include "src/voice/voice.h"

/* Feature width of the voice's token rows (0 without a feature manager). */
static inline int _voice_width(const KLMR_voice *v)
{
    if (v == nullptr || v->featmgr == nullptr)
        return 0;
    return KLMR_featmgr_width(const_cast<KLMR_voice *>(v));
}

#endif
