// Tempo and pitch steps: the batch is time-stretched in one run, the
// stretcher's tempo following the phone it reads so that each phone's
// samples come out at that phone's stretch tempo; each phone's share of the
// output (its tempo span) is then resampled with its linearly varying
// ratio.
#include <math.h>

#include <algorithm>
#include <vector>

#include <soundtouch/SoundTouch.h>

#include "pmod/pmodmgr.h"

namespace {

const int FLUSH_BLOCK = 64;
const int FLUSH_MAX_BLOCKS = 128;
const int FEED_CHUNK = 128;          // input samples per put
const double HORIZON_SECONDS = 0.032;  // input over which an output error is made up

// The stretcher output a batch asks for: phone k's samples [start, end)
// (relative to the batch) should give (end - start) / tempo samples.
class StretchPlan {
public:
    void add(int32_t start, int32_t end, float tempo) {
        cum_.push_back(total_);
        starts_.push_back(start);
        ends_.push_back(end);
        tempi_.push_back(tempo);
        total_ += (double)(end - start) / (double)tempo;
    }
    // Wanted output for the batch's input before position x.
    double at(int64_t x) const {
        size_t k = find(x);
        if (x <= starts_[k]) return cum_[k];
        int64_t upto = x < ends_[k] ? x : ends_[k];
        return cum_[k] + (double)(upto - starts_[k]) / (double)tempi_[k];
    }
    // The tempo of the phone holding input position x.
    float tempo_at(int64_t x) const { return tempi_[find(x)]; }

private:
    // The last phone that starts at or before x (the first when none does).
    size_t find(int64_t x) const {
        size_t k = (size_t)(std::upper_bound(starts_.begin(), starts_.end(), x) - starts_.begin());
        return k == 0 ? 0 : k - 1;
    }
    std::vector<int32_t> starts_, ends_;
    std::vector<float> tempi_;
    std::vector<double> cum_;
    double total_ = 0.0;
};

}  // namespace

// Moves the stretcher's ready output onto the end of the tempo buffer.
void KLMRPMOD_pmodmgr::drain_stretcher() {
    int32_t ready = (int32_t)stretcher->numSamples();
    if (ready <= 0) return;
    tempo.extend(tempo.count + ready);
    tempo.count += (int32_t)stretcher->receiveSamples(tempo.samples + tempo.count, (unsigned)ready);
}

void KLMRPMOD_pmodmgr::process_phones_tempo(KLMR_abuf *abuf) {
    int n = phone_count;
    // Only the batch's own samples are converted.
    int32_t first = phones[0].input_start;
    int32_t span = phones[(size_t)n - 1].input_end - first;
    input.clear();
    input.extend(span);
    for (int32_t i = 0; i < span; i++) input.samples[i] = (float)abuf->wav[first + i];
    input.count = span;

    StretchPlan plan;
    int last = -1;
    for (int k = 0; k < n; k++) {
        const KLMRPMOD_pmodphone &p = phones[(size_t)k];
        if (p.input_end <= p.input_start) continue;
        plan.add(p.input_start - first, p.input_end - first, p.stretch_tempo);
        last = k;
    }
    if (last < 0) {
        for (int k = 0; k < n; k++) phones[(size_t)k].set_tempoi(0, 0, 0);
        return;
    }

    // The stretcher's output lags the input it has taken by about one
    // overlap; the latency allowance accounts for it.
    float overlap = (float)stretcher->getSetting(SETTING_OVERLAP_MS);
    int32_t allowance = (int32_t)(overlap / 1000.0f * (float)srate);
    int64_t horizon = (int64_t)(HORIZON_SECONDS * srate);
    if (horizon < 1) horizon = 1;
    float current = -1.0f;
    // One step of the stretcher writes a sequence less one overlap; what it
    // writes was read about that far ahead of its read position.
    int32_t block = (int32_t)((float)stretcher->getSetting(SETTING_SEQUENCE_MS) / 1000.0f *
                              (float)srate) - allowance;
    if (block < 1) block = 1;
    // Sets the tempo for the next samples: the mean tempo of what the
    // stretcher reads next, corrected so that its output (which holds audio
    // from about one block past its read position) catches up with what
    // the phones ask for over the next horizon of input.  The stretcher
    // moves in whole sequences, so around each boundary some samples are
    // stretched at the neighbouring phone's tempo; without the correction
    // that error would stay in the phones' lengths.
    auto steer = [&](int64_t front) {
        if (front < 0) front = 0;
        if (front > span) front = span;
        float local = plan.tempo_at(front < span ? front : span - 1);
        // The stretcher's next step takes about local x block samples: use
        // the mean tempo of what that step will read.
        int64_t step = (int64_t)(local * (float)block);
        if (step < 1) step = 1;
        int64_t reach = front + step < span ? front + step : span;
        if (reach > front) {
            double out = plan.at(reach) - plan.at(front);
            if (out > 0.0) local = (float)((double)(reach - front) / out);
        }
        double made = (double)tempo.count + (double)stretcher->numSamples();
        double behind = plan.at(front + block) - allowance - made;
        double inv = 1.0 / local + behind / (double)horizon;
        float t = inv > 0.0 ? (float)(1.0 / inv) : 2.0f * local;
        if (t < 0.5f * local) t = 0.5f * local;
        if (t > 2.0f * local) t = 2.0f * local;
        if (t != current) {
            stretcher->setTempo(t);
            current = t;
        }
    };

    int64_t put = 0;
    while (put < span) {
        steer(put - (int64_t)stretcher->numUnprocessedSamples());
        int32_t m = span - put < FEED_CHUNK ? (int32_t)(span - put) : FEED_CHUNK;
        stretcher->putSamples(input.samples + put, (unsigned)m);
        put += m;
        drain_stretcher();
    }
    // Flush: zeros push the batch's last samples through; everything made
    // is received, then the stretcher is emptied for the next batch.
    float zeros[FLUSH_BLOCK] = {0.0f};
    int64_t fed = 0;
    for (int b = 0; b < FLUSH_MAX_BLOCKS && (int64_t)stretcher->numUnprocessedSamples() > fed;
         b++) {
        steer(put + fed - (int64_t)stretcher->numUnprocessedSamples());
        stretcher->putSamples(zeros, FLUSH_BLOCK);
        fed += FLUSH_BLOCK;
        drain_stretcher();
    }
    drain_stretcher();
    stretcher->clear();
    // The zeros leave near-silent output behind the batch: cut it to the
    // length the phones ask for.
    double wanted = plan.at(span);
    int64_t target = llround(wanted);
    if (tempo.count > target) tempo.count = (int32_t)target;
    double scale = wanted > 0.0 && tempo.count < wanted ? tempo.count / wanted : 1.0;

    // Each phone's tempo span is its share of the plan.
    int32_t pos = 0;
    for (int k = 0; k < n; k++) {
        KLMRPMOD_pmodphone &p = phones[(size_t)k];
        p.stretch_target = plan.at(p.input_end - first);
        int64_t end = k >= last ? tempo.count : llround(p.stretch_target * scale);
        if (p.input_end <= p.input_start) end = pos;
        pos = p.set_tempoi(pos, (int32_t)(end - pos), tempo.count);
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
