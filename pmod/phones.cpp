// A batch phone: spans from the transcription, resampling ratios, the
// split of the time-stretcher's output between phones and the resampling
// with a linearly varying ratio.
#include "pmod/phones.h"

#include <math.h>
#include <string.h>

#include "pmod/buffer.h"
#include "pmod/pmodmgr.h"

namespace {

// A request multiplier that asks for something: finite and above 0.
bool _is_set(float m) { return isfinite(m) && m > 0.0f; }

// Seconds to a sample position at rate r, truncated, within [0, limit].
int32_t _to_sample(float seconds, float r, int32_t limit) {
    float v = seconds * r;
    if (!(v > 0.0f)) return 0;
    if (v >= (float)limit) return limit;
    return (int32_t)v;
}

}  // namespace

KLMRPMOD_pmodphone::KLMRPMOD_pmodphone()
    : mgr(nullptr), entry(nullptr), entry_index(0), input_start(0), input_mid(0),
      input_end(0), tempo_start(0), tempo_end(0), output_start(0), output_mid(0),
      output_end(0), tempo(1.0f), stretch_tempo(1.0f), stretch_output(0), backlog(0),
      consumed(0), own_output(0), left(0), ratio(0.0f), length(0.0f), start_ratio(0.0f),
      end_ratio(0.0f), slope(0.0f), total(0.0f) {}

int32_t KLMRPMOD_pmodphone::init(KLMRPMOD_pmodmgr *m, int32_t prev_end, KLMR_abuf_trans *e,
                                 int32_t index, int32_t limit) {
    // Records are reused across batches: start from a fresh one.
    *this = KLMRPMOD_pmodphone();
    mgr = m;
    entry = e;
    entry_index = index;
    if (!e || e->type != KLMR_ABUF_PHONE || !e->dspreq || !m) return 0;
    const KLMR_abuf_dspreq *req = e->dspreq;
    float r = (float)m->srate;
    input_start = prev_end != 0 ? prev_end : _to_sample(e->start, r, limit);
    if (input_start > limit) input_start = limit;
    input_end = _to_sample(e->end, r, limit);
    if (input_end < input_start) input_end = input_start;
    // The request's mid time is where the phone's mid was when the request
    // was written; earlier batches may have moved the phone since.
    float mid = req->mid + (e->start - req->start);
    input_mid = _to_sample(mid, r, limit);
    if (input_mid < input_start) input_mid = input_start;
    if (input_mid > input_end) input_mid = input_end;
    tempo = _is_set(req->dur_mult) ? req->dur_mult : 1.0f;
    return input_end;
}

void KLMRPMOD_pmodphone::calc_slope_total() {
    slope = length > 0.0f ? (end_ratio - start_ratio) / length : 0.0f;
    if (slope > -1e-6f && slope < 1e-6f) slope = 0.0f;
    total = 0.5f * slope * length * length + start_ratio * length;
}

void KLMRPMOD_pmodphone::init_pitchchange(KLMR_abuf_trans *e, float prev_ratio,
                                          float next_ratio) {
    start_ratio = end_ratio = 1.0f;
    const KLMR_abuf_dspreq *req = e ? e->dspreq : nullptr;
    if (req && _is_set(req->f0_mult_1) && _is_set(req->f0_mult_2)) {
        start_ratio = 1.0f / req->f0_mult_1;
        end_ratio = 1.0f / req->f0_mult_2;
        // Changes under one percent are not worth a resampling.
        if (start_ratio > 0.99f && start_ratio < 1.01f) start_ratio = 1.0f;
        if (end_ratio > 0.99f && end_ratio < 1.01f) end_ratio = 1.0f;
    }
    if (prev_ratio > 0.0f) start_ratio = prev_ratio;
    if (next_ratio > 0.0f) end_ratio = next_ratio;
    length = (float)(input_end - input_start);
    calc_slope_total();
    // The resampling changes the length by total / length; the stretcher
    // makes up for it so that the phone ends at the requested duration.
    stretch_tempo = length > 0.0f ? total / length * tempo : tempo;
}

int32_t KLMRPMOD_pmodphone::set_phone_processed(int32_t prev_backlog, int32_t ready,
                                                int32_t bl) {
    stretch_output = ready;
    backlog = bl;
    int32_t len = input_end - input_start;
    ratio = ready == 0 ? 1.0f : (float)(len + prev_backlog - bl) / (float)ready;
    return backlog;
}

void KLMRPMOD_pmodphone::calc_tempochange(int32_t prev_backlog) {
    if (stretch_output != 0) {
        consumed = (int32_t)((float)stretch_output * ratio);
        int32_t rest = prev_backlog - consumed;
        if (rest < 0) {
            own_output = -rest;
            rest = 0;
        } else {
            own_output = 0;
        }
        left = backlog - rest;
    } else {
        consumed = own_output = 0;
        left = backlog - prev_backlog;
    }
}

int32_t KLMRPMOD_pmodphone::set_tempoi(int32_t pos, int32_t len, int32_t limit) {
    if (len < 0) len = 0;
    if (pos > limit) pos = limit;
    tempo_start = pos;
    tempo_end = (int64_t)pos + len > limit ? limit : pos + len;
    return tempo_end;
}

void KLMRPMOD_pmodphone::reset_pitchparams() {
    length = (float)(tempo_end - tempo_start);
    calc_slope_total();
}

int32_t KLMRPMOD_pmodphone::pitchmod(int32_t pos, const KLMRPMOD_buffer &tempo_buf,
                                     KLMRPMOD_buffer &pitch) {
    int32_t len = (int32_t)length;
    int32_t n = (len > 0 && total > 0.0f) ? (int32_t)total : 0;
    pitch.extend(pitch.count + n);
    const float *s = tempo_buf.samples + tempo_start;
    float *out = pitch.samples + pitch.count;
    float sr2 = start_ratio * start_ratio;
    for (int32_t i = 0; i < n; i++) {
        // The input position whose accumulated ratio is i.
        double x;
        if (slope == 0.0f) {
            x = (double)i / start_ratio;
        } else {
            double rad = (double)sr2 + 2.0 * (double)slope * (double)i;
            if (rad < 0.0) rad = 0.0;
            x = (sqrt(rad) - start_ratio) / slope;
        }
        if (!(x >= 0.0)) x = 0.0;
        if (x > (double)(len - 1)) x = (double)(len - 1);
        int32_t j = (int32_t)x;
        double v = j < len - 1 ? s[j] + (s[j + 1] - s[j]) * (x - j) + 0.5 : s[j];
        out[i] = (float)v;
    }
    pitch.count += n;
    output_start = pos;
    output_end = pos + n;
    int32_t in_len = input_end - input_start;
    output_mid = output_start;
    if (in_len > 0) {
        output_mid += (int32_t)((float)(input_mid - input_start) * ((float)n / (float)in_len));
        if (output_mid > output_end) output_mid = output_end;
    }
    return output_end;
}

float KLMRPMOD_pmodphone::volume() const {
    const KLMR_abuf_dspreq *req = entry ? entry->dspreq : nullptr;
    return req && _is_set(req->amp_mult) ? req->amp_mult : 1.0f;
}
