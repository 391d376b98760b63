// The modification engine's per-call manager: finds batches of consecutive
// pending phones and runs them through tempo, pitch, envelopes, gains,
// splice and re-timing.  Internal to the library.
#ifndef TESSALINE_PMOD_PMODMGR_H
#define TESSALINE_PMOD_PMODMGR_H

#include <stdint.h>

#include <vector>

#include "pmod/buffer.h"
#include "pmod/phones.h"
#include "src/audio/abuf.h"

namespace soundtouch {
class SoundTouch;
}

class KLMRPMOD_pmodmgr {
public:
    // within_done: only phones that end within the buffer's done count are
    // processed (the module driver's step); otherwise every pending phone.
    KLMRPMOD_pmodmgr(int srate, bool within_done);
    ~KLMRPMOD_pmodmgr();
    KLMRPMOD_pmodmgr(const KLMRPMOD_pmodmgr &) = delete;
    KLMRPMOD_pmodmgr &operator=(const KLMRPMOD_pmodmgr &) = delete;

    // Processes batches until no pending phone (within the done count, when
    // held there) is left.
    void process_abuf(KLMR_abuf *abuf);
    void clear();
    // Index of the first pending phone entry at or after start, or -1.
    int get_next_dsptodo(KLMR_abuf *abuf, int start);
    // Collects the batch from entry first; returns the index where it stopped.
    int set_phones(KLMR_abuf *abuf, int first);
    // Record i of the batch, growing the records in steps of 80.
    KLMRPMOD_pmodphone *get_phone(int i);
    void process_phones_tempo(KLMR_abuf *abuf);
    void process_phones_pitch(KLMR_abuf *abuf);
    void process_phones_peaks(KLMR_abuf *abuf);
    void process_phones_volume(KLMR_abuf *abuf);
    // Returns false when the buffer could not grow (nothing changed).
    bool process_phones_insertaudio(KLMR_abuf *abuf);
    void process_phones_resettrans(KLMR_abuf *abuf);

    // When held at the done count, phone entries whose end lies beyond
    // this sample wait for a later call.
    int32_t done_limit(const KLMR_abuf *abuf) const;
    // Whether the entry is a pending phone that may be processed now.
    bool is_ready(const KLMR_abuf *abuf, const KLMR_abuf_trans *entry) const;

    KLMRPMOD_buffer input;   // the batch's samples as floats
    KLMRPMOD_buffer tempo;   // the batch after time-stretching
    KLMRPMOD_buffer pitch;   // the batch after resampling, then gains
    std::vector<double> peak_env;  // one value per pitch sample, or empty
    std::vector<double> mid_env;
    std::vector<KLMRPMOD_pmodphone> phones;
    int32_t phone_count;
    soundtouch::SoundTouch *stretcher;
    int32_t srate;
    bool hold_at_done;        // the module driver's call: hold back undone audio
    bool prev_is_sil;
    bool next_is_sil;
    bool next_is_held;        // the batch ended at a pending phone held back
    // Gains across a batch's edges: the phone before it when that phone was
    // modified, the held-back phone after it; 1 otherwise.
    float prev_gain;
    float next_gain;

private:
    void drain_stretcher();
};

#endif
