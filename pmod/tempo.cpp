// Tempo and pitch steps: each batch phone is time-stretched by its stretch
// tempo, the stretcher's output is divided between the phones, and each
// phone's stretched span is resampled with its linearly varying ratio.
#include <math.h>

#include <soundtouch/SoundTouch.h>

#include "pmod/pmodmgr.h"

namespace {
const int FLUSH_BLOCK = 64;
const int FLUSH_MAX_BLOCKS = 128;
}  // namespace

// Pushes the samples still inside the stretcher through it by feeding
// zeros; the output stays ready to be received.
void KLMRPMOD_pmodmgr::flush_stretcher() {
    float zeros[FLUSH_BLOCK] = {0.0f};
    int64_t fed = 0;
    for (int b = 0; b < FLUSH_MAX_BLOCKS && (int64_t)stretcher->numUnprocessedSamples() > fed;
         b++) {
        stretcher->putSamples(zeros, FLUSH_BLOCK);
        fed += FLUSH_BLOCK;
    }
}

void KLMRPMOD_pmodmgr::process_phones_tempo(KLMR_abuf *abuf) {
    int n = phone_count;
    // Only the batch's own samples are converted.
    int32_t first = phones[0].input_start;
    int32_t end = phones[(size_t)n - 1].input_end;
    int32_t span = end - first;
    input.clear();
    input.extend(span);
    for (int32_t i = 0; i < span; i++) input.samples[i] = (float)abuf->wav[first + i];
    input.count = span;
    input_base = first;

    float overlap = (float)stretcher->getSetting(SETTING_OVERLAP_MS);
    int32_t allowance = (int32_t)(overlap / 1000.0f * (float)srate);

    int last = -1;
    for (int k = 0; k < n; k++)
        if (phones[(size_t)k].input_end > phones[(size_t)k].input_start) last = k;

    int32_t prev_backlog = 0;
    double expected = 0.0;  // samples the stretcher should give for the batch
    for (int k = 0; k < n; k++) {
        KLMRPMOD_pmodphone &p = phones[(size_t)k];
        int32_t len = p.input_end - p.input_start;
        if (len <= 0) {
            p.stretch_output = p.consumed = p.own_output = p.left = 0;
            p.backlog = 0;
            p.ratio = 1.0f;
            continue;
        }
        stretcher->setTempo(p.stretch_tempo);
        stretcher->putSamples(input.samples + (p.input_start - first), (unsigned)len);
        expected += (double)len / (double)p.stretch_tempo;
        int32_t backlog;
        if (k == last) {
            flush_stretcher();
            backlog = 0;
        } else {
            backlog = allowance + (int32_t)stretcher->numUnprocessedSamples();
        }
        int32_t ready = (int32_t)stretcher->numSamples();
        tempo.extend(tempo.count + ready);
        int32_t got = (int32_t)stretcher->receiveSamples(tempo.samples + tempo.count,
                                                          (unsigned)ready);
        tempo.count += got;
        if (k == last) {
            // The zeros of the flush leave near-silent output behind the
            // batch; cut the batch to the length its tempi ask for.
            stretcher->clear();
            int64_t target = llround(expected);
            if (tempo.count > target) {
                int32_t cut = (int32_t)(tempo.count - target);
                if (cut > got) cut = got;
                tempo.count -= cut;
                got -= cut;
            }
        }
        prev_backlog = p.set_phone_processed(prev_backlog, got, backlog);
    }

    prev_backlog = 0;
    for (int k = 0; k < n; k++) {
        KLMRPMOD_pmodphone &p = phones[(size_t)k];
        if (p.input_end <= p.input_start) continue;
        p.calc_tempochange(prev_backlog);
        prev_backlog = p.backlog;
    }

    // Each phone's tempo span: its own output, then the output of later
    // phones that stands for its samples still inside the stretcher.
    int32_t pos = 0;
    for (int k = 0; k < n; k++) {
        KLMRPMOD_pmodphone &p = phones[(size_t)k];
        int64_t len = p.own_output > 0 ? (int64_t)(p.own_output / p.ratio + 0.5f) : 0;
        int32_t r = p.left;
        for (int j = k + 1; r > 0 && j < n; j++) {
            const KLMRPMOD_pmodphone &q = phones[(size_t)j];
            if (q.consumed == 0) continue;
            if (q.consumed >= r) {
                len += (int64_t)(r / q.ratio + 0.5f);
                break;
            }
            len += q.stretch_output;
            r -= q.consumed;
        }
        if (len > tempo.count) len = tempo.count;
        pos = p.set_tempoi(pos, (int32_t)len, tempo.count);
    }
    if (last >= 0) {
        KLMRPMOD_pmodphone &p = phones[(size_t)last];
        p.tempo_end = tempo.count;
        if (p.tempo_start > p.tempo_end) p.tempo_start = p.tempo_end;
        for (int k = last + 1; k < n; k++) phones[(size_t)k].tempo_start =
            phones[(size_t)k].tempo_end = tempo.count;
    }
}

void KLMRPMOD_pmodmgr::process_phones_pitch(KLMR_abuf *) {
    int32_t pos = 0;
    for (int k = 0; k < phone_count; k++) {
        KLMRPMOD_pmodphone &p = phones[(size_t)k];
        p.reset_pitchparams();
        pos = p.pitchmod(pos, tempo, pitch);
    }
}
