// Entry points of the modification engine and its batch loop: a batch is a
// run of consecutive pending phone entries (for the module's driver, only
// those that end within the buffer's done count).
#include "pmod/pmod.h"

#include <math.h>
#include <string.h>

#include <soundtouch/SoundTouch.h>

#include "pmod/pmodmgr.h"

namespace {

const int PHONE_STEP = 80;

bool _is_sil(const KLMR_abuf_trans *e) { return e->name && strncmp(e->name, "sil", 3) == 0; }

bool _is_done(const KLMR_abuf_trans *e) {
    return e->dspreq && e->dspreq->status == KLMR_ABUF_DSPREQ_DONE;
}

// The gain a phone's request asks for (1 without one), as the phone's
// record reads it.
float _request_gain(const KLMR_abuf_trans *e) {
    float m = e->dspreq ? e->dspreq->amp_mult : 0.0f;
    return isfinite(m) && m > 0.0f ? m : 1.0f;
}

int32_t _trans_sz(const KLMR_abuf *abuf) { return abuf->trans ? abuf->trans_sz : 0; }

}  // namespace

KLMRPMOD_pmodmgr::KLMRPMOD_pmodmgr(int rate, bool within_done)
    : phone_count(0), stretcher(nullptr), srate(rate), hold_at_done(within_done),
      prev_is_sil(true), next_is_sil(true),
      next_is_held(false), prev_gain(1.0f), next_gain(1.0f) {
    stretcher = new soundtouch::SoundTouch();
    try {
        stretcher->setSampleRate((unsigned)rate);
        stretcher->setSetting(SETTING_USE_AA_FILTER, 0);
        stretcher->setSetting(SETTING_USE_QUICKSEEK, 0);
        stretcher->setSetting(SETTING_SEQUENCE_MS, 32);
        stretcher->setChannels(1);
        phones.resize(PHONE_STEP);
    } catch (...) {
        delete stretcher;
        throw;
    }
}

KLMRPMOD_pmodmgr::~KLMRPMOD_pmodmgr() { delete stretcher; }

void KLMRPMOD_pmodmgr::clear() {
    input.clear();
    tempo.clear();
    pitch.clear();
    phone_count = 0;
}

int32_t KLMRPMOD_pmodmgr::done_limit(const KLMR_abuf *abuf) const {
    int32_t done = abuf->wav_done;
    if (done > abuf->wav_sz) done = abuf->wav_sz;
    return done > 0 ? done : 0;
}

bool KLMRPMOD_pmodmgr::is_ready(const KLMR_abuf *abuf, const KLMR_abuf_trans *e) const {
    if (e->type != KLMR_ABUF_PHONE || !e->dspreq) return false;
    if (e->dspreq->status != KLMR_ABUF_DSPREQ_PENDING) return false;
    if (!hold_at_done) return true;
    // Audio after the done count may still be rewritten by a later join.
    // The phone's last sample (its end, truncated) must lie within it.
    float end = e->end * (float)srate;
    return end < (float)done_limit(abuf) + 1.0f;
}

int KLMRPMOD_pmodmgr::get_next_dsptodo(KLMR_abuf *abuf, int start) {
    prev_is_sil = true;
    prev_gain = 1.0f;
    int32_t n = _trans_sz(abuf);
    for (int32_t i = start < 0 ? 0 : start; i < n; i++) {
        const KLMR_abuf_trans *e = &abuf->trans[i];
        if (e->type != KLMR_ABUF_PHONE) continue;
        if (is_ready(abuf, e)) return i;
        prev_is_sil = _is_sil(e) || _is_done(e);
        // A phone modified earlier (as a batch's last phone whose successor
        // was held back, it kept its gain to its end): the next batch's gain
        // ramps in from it.
        prev_gain = _is_done(e) ? _request_gain(e) : 1.0f;
    }
    return -1;
}

KLMRPMOD_pmodphone *KLMRPMOD_pmodmgr::get_phone(int i) {
    while ((size_t)i >= phones.size()) phones.resize(phones.size() + PHONE_STEP);
    return &phones[(size_t)i];
}

int KLMRPMOD_pmodmgr::set_phones(KLMR_abuf *abuf, int first) {
    phone_count = 0;
    int32_t n = _trans_sz(abuf);
    int32_t prev_end = 0;
    int32_t i = first;
    for (; i < n; i++) {
        KLMR_abuf_trans *e = &abuf->trans[i];
        if (e->type != KLMR_ABUF_PHONE) continue;
        if (!is_ready(abuf, e)) break;
        prev_end = get_phone(phone_count)->init(this, prev_end, e, i, abuf->wav_sz);
        phone_count++;
    }
    next_is_sil = true;
    next_is_held = false;
    next_gain = 1.0f;
    if (i < n) {
        const KLMR_abuf_trans *e = &abuf->trans[i];
        next_is_sil = _is_sil(e);
        // A pending phone held back by the done count will be modified in a
        // later call; the batch's last phone keeps its own end ratio and
        // ramps towards that phone's gain, as within one batch.
        next_is_held = e->dspreq && e->dspreq->status == KLMR_ABUF_DSPREQ_PENDING;
        if (next_is_held) next_gain = _request_gain(e);
    }
    for (int k = 0; k < phone_count; k++) {
        KLMRPMOD_pmodphone &p = phones[(size_t)k];
        float prev = k == 0 ? (prev_is_sil ? -1.0f : 1.0f) : phones[(size_t)k - 1].end_ratio;
        float next = -1.0f;
        if (k == phone_count - 1) next = (next_is_sil || next_is_held) ? -1.0f : 1.0f;
        p.init_pitchchange(p.entry, prev, next);
    }
    return i;
}

void KLMRPMOD_pmodmgr::process_abuf(KLMR_abuf *abuf) {
    // The search resumes at the previous batch's first phone: everything
    // before it is unchanged, and that phone, now done, sets the
    // previous-phone flag as a walk from the first entry would.
    int from = 0;
    for (;;) {
        clear();
        int first = get_next_dsptodo(abuf, from);
        if (first < 0) return;
        set_phones(abuf, first);
        if (phone_count == 0) return;
        process_phones_tempo(abuf);
        process_phones_pitch(abuf);
        process_phones_peaks(abuf);
        process_phones_volume(abuf);
        // A buffer that cannot grow keeps its audio and its requests.
        if (!process_phones_insertaudio(abuf)) return;
        process_phones_resettrans(abuf);
        from = first;
    }
}

namespace {

int _pmod(KLMR_abuf *abuf, bool within_done) {
    if (!abuf || abuf->wav_sz <= 0 || !abuf->wav) return 1;
    if (abuf->srate <= 0) return 1;
    // Nothing may leave through the C interface: a failure (memory, the
    // stretcher) ends the call with the unfinished batch's requests pending.
    try {
        KLMRPMOD_pmodmgr mgr(abuf->srate, within_done);
        mgr.process_abuf(abuf);
    } catch (...) {
    }
    return 1;
}

}  // namespace

extern "C" int KLMRPMOD_pmod(KLMR_abuf *abuf) { return _pmod(abuf, false); }

extern "C" int _pmod_within_done(KLMR_abuf *abuf) { return _pmod(abuf, true); }
