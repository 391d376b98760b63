// Splicing a batch's new audio into the buffer in place of its old samples,
// and re-timing the transcription from the batch onwards.
#include <math.h>
#include <string.h>

#include "pmod/pmodmgr.h"

namespace {

// A float sample truncated towards zero and saturated to 16 bits.
int16_t _to_int16(float v) {
    if (!(v > -32768.0f)) return v != v ? 0 : -32768;
    if (v >= 32767.0f) return 32767;
    return (int16_t)v;
}

}  // namespace

bool KLMRPMOD_pmodmgr::process_phones_insertaudio(KLMR_abuf *abuf) {
    int32_t start = phones[0].input_start;
    int32_t end = phones[(size_t)phone_count - 1].input_end;
    int32_t len = pitch.count;
    int64_t d = (int64_t)len - (end - start);
    int32_t size = abuf->wav_sz;
    if (size + d > INT32_MAX) return false;
    // A borrowed sample array is never written: growing makes it our own.
    if (d > 0 || abuf->wav_alloc == 0) {
        if (!KLMR_abuf_wav_extend(abuf, d > 0 ? (int32_t)d : 0)) return false;
    }
    int16_t *wav = abuf->wav;
    if (end < size && d != 0)
        memmove(wav + end + d, wav + end, sizeof(int16_t) * (size_t)(size - end));
    // The batch's first sample keeps its value.
    for (int32_t i = 1; i < len; i++) wav[start + i] = _to_int16(pitch.samples[i]);
    abuf->wav_sz = (int32_t)(size + d);
    if (d < 0) memset(wav + abuf->wav_sz, 0, sizeof(int16_t) * (size_t)(-d));
    // The done count follows the length change of a batch that begins
    // before it (the module driver's batches lie within it); a batch at or
    // after it, as in a buffer that no audio step filled, leaves it alone.
    int64_t done = (int64_t)abuf->wav_done + (start < abuf->wav_done ? d : 0);
    if (done < 0) done = 0;
    if (done > abuf->wav_sz) done = abuf->wav_sz;
    abuf->wav_done = (int32_t)done;
    return true;
}

void KLMRPMOD_pmodmgr::process_phones_resettrans(KLMR_abuf *abuf) {
    int32_t first = phones[0].entry_index;
    KLMR_abuf_trans *trans = abuf->trans;
    int32_t n = abuf->trans_sz;
    double r = (double)srate;
    float t = trans[first].start;
    // The word before the batch whose end the next word's start sets, and
    // the word whose end follows its last phone when that phone moves.
    KLMR_abuf_trans *prev_word =
        first > 0 && trans[first - 1].type == KLMR_ABUF_WORD ? &trans[first - 1] : nullptr;
    KLMR_abuf_trans *cur_word = nullptr;
    for (int32_t j = first - 1; j >= 0 && !cur_word; j--)
        if (trans[j].type == KLMR_ABUF_WORD) cur_word = &trans[j];
    float half_sample = (float)(0.5 / r);
    int k = 0;
    float shift = 0.0f;
    for (int32_t j = first; j < n; j++) {
        KLMR_abuf_trans *e = &trans[j];
        if (e->type == KLMR_ABUF_WORD) {
            e->start = t;
            if (prev_word) prev_word->end = t;
            prev_word = cur_word = e;
        } else if (e->type == KLMR_ABUF_MARK) {
            e->start = e->end = t;
        } else if (e->type == KLMR_ABUF_PHONE) {
            float old_end = e->end;
            e->start = t;
            if (k < phone_count && phones[(size_t)k].entry == e) {
                const KLMRPMOD_pmodphone &p = phones[(size_t)k];
                e->dspreq->status = KLMR_ABUF_DSPREQ_DONE;
                e->dspreq->mod_mid = (float)(t + (p.output_mid - p.output_start) / r);
                e->end = (float)(t + (p.output_end - p.output_start) / r);
                shift = e->end - old_end;
                k++;
            } else {
                if (e->dspreq) e->dspreq->mod_mid += shift;
                e->end += shift;
            }
            t = e->end;
            if (cur_word && fabsf(cur_word->end - old_end) <= half_sample) cur_word->end = e->end;
        }
    }
}
