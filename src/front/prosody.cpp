// Prosody prediction: per-phone duration, times, two F0 targets and log
// energy, from the utterance's "usel" targets and the voice's raw prosody
// model, phone durations and unit-type energy statistics.
//
// All arithmetic is single precision, in the order written, so that the
// targets are reproducible bit for bit; contraction into fused
// multiply-adds is switched off for the same reason.
#include "src/voice/voice.h"
#include "src/front/prosody.h"

#include <math.h>
#include <string.h>

#include "src/utt/error.h"
#include "toolkit/KLUX_string.h"

#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

// Fills in each phone's duration, start and end times, two F0 values and log energy on the
// utterance in place. Targets given as text attributes on the words are written first, and the
// model steps then fill the fields that still hold zero, so zero means "unset" throughout.
// Durations and times must be settled before F0, because every F0 value is computed at a time
// inside its phone. The F0 pass walks the phones from left to right, carrying the accent state and
// the current contour segment from one half phone to the next. The merge functions write
// caller-supplied values into the same fields, and the curve function edits the contour points
// that the F0 pass reads.
const float kZeroModel[KLMR_VOICE_RAW_PROS_SZ] = {0};

// Contour points per class stored in the model: the bits of slot 45 as a
// 32-bit integer, limited to the 11 points the model has room for; 0 (line
// mode) for a count of 0 or below.
int contour_points(const float *m)
{
    int32_t n;
    // The slot holds integer bits in a float array, so they are copied, not converted: a stored 5
    // read as a float is a tiny fraction that a cast would turn into 0. memcpy also avoids
    // breaking the aliasing rules.
    memcpy(&n, &m[KLMR_PROS_CONTOUR_POINTS], sizeof n);
    if (n <= 0)
        return 0;
    // The limit keeps point_slot inside the model: class 3, point 10 gives 46 + 66 + 20 = 132 for
    // the position and 133 for the F0, below the 136 slots.
    return n > KLMR_PROS_CONTOUR_MAX ? KLMR_PROS_CONTOUR_MAX : n;
}

int point_slot(int u, int k) { return KLMR_PROS_CONTOUR_BASE + 22 * u + 2 * k; }

const char *phone_name(const KLMR_spurt *s, int i)
{
    const char *n = KLUX_dict_lookup_index(s->pdict, s->phones[i].pidx);
    // A missing name becomes empty text, so callers can pass the result straight to strcmp.
    return n != nullptr ? n : "";
}

// Reads the numbers of attribute attr of word w's "usel" element, calling
// f(k, value) for the k-th number that has a digit, k counting every
// number; stops at the end of the text or after `limit` numbers.
template <typename F>
void read_targets(KLMR_spurt *s, int w, const char *attr, int ndec, int limit, F f)
{
    int absent = 0;
    const char *text =
        KLMR_spurt_search_tag_attrib(s, w, "usel", 4, attr, static_cast<int>(strlen(attr)), &absent);
    if (text == nullptr || text[0] == '\0')
        return;
    const char *p = text;
    // The limit is what keeps the callbacks in bounds: they index phones by k without a check of
    // their own.
    for (int k = 0; k < limit && *p != '\0'; k++) {
        int value = 0, nodigit = 1;
        p = KLUX_unpack_noseq(p, -1, ndec, &value, &nodigit);
        // A number without digits still uses up its k, so later values stay aligned with their
        // phones and the skipped one is left for the model.
        if (!nodigit)
            f(k, value);
    }
}

// Phones of word w that exist in the phone array: [first, first + count).
bool word_phones(const KLMR_spurt *s, int w, int *first, int *count)
{
    const KLMR_spurt_words *wd = &s->words[w];
    if (wd->phone_first < 0 || wd->phone_no <= 0 || wd->phone_first >= s->no_phones)
        return false;
    *first = wd->phone_first;
    int n = wd->phone_no;
    // A word that claims more phones than exist is trimmed: first 8, count 5 in an array of 10
    // phones leaves 2.
    if (n > s->no_phones - wd->phone_first)
        n = s->no_phones - wd->phone_first;
    *count = n;
    return true;
}

void explicit_durations(KLMR_spurt *s)
{
    for (int w = 0; w < s->no_words; w++) {
        int first, count;
        if (!word_phones(s, w, &first, &count))
            continue;
        // Three decimals are requested and the division by 1000 undoes that scaling, so a value of
        // 85 is stored as 0.085 seconds.
        read_targets(s, w, "dur_tgt", 3, count, [&](int k, int v) {
            s->phones[first + k].dur = static_cast<float>(v) / 1000.0f;
        });
    }
}

void explicit_f0(KLMR_spurt *s)
{
    for (int w = 0; w < s->no_words; w++) {
        int first, count;
        if (!word_phones(s, w, &first, &count))
            continue;
        // Values come in pairs per phone: k = 5 is the second half of the word's third phone,
        // first + 2. Whole Hz are read, hence no decimals and no division.
        read_targets(s, w, "f0_tgt", 0, 2 * count, [&](int k, int v) {
            KLMR_spurt_phone *ph = &s->phones[first + k / 2];
            if (k % 2 == 0)
                ph->f0h1 = static_cast<float>(v);
            else
                ph->f0h2 = static_cast<float>(v);
        });
    }
}

void explicit_energy(KLMR_spurt *s)
{
    for (int w = 0; w < s->no_words; w++) {
        int first, count;
        if (!word_phones(s, w, &first, &count))
            continue;
        read_targets(s, w, "nrg_tgt", 3, count, [&](int k, int v) {
            // The logarithm needs a positive argument; zero or negative values leave the field for
            // default_energy.
            if (v > 0)
                s->phones[first + k].lognrg = logf(static_cast<float>(v) / 1000.0f);
        });
    }
}

void durations_and_times(KLMR_spurt *s, const float *m)
{
    const KLMR_voice *v = s->voice;
    float t = s->pre_pau;
    for (int i = 0; i < s->no_phones; i++) {
        KLMR_spurt_phone *ph = &s->phones[i];
        ph->start = t;
        // A duration that is already set is kept, but it still moves the running time t, so phones
        // stay contiguous from pre_pau onwards.
        if (ph->dur == 0.0f) {
            float d = m[KLMR_PROS_DUR_PAUSE];
            if (ph->pidx != 0) {
                int32_t avg = 0;
                // Phone ids start at 1 while the voice's table starts at 0. An id outside the
                // table keeps an average of 0 and so gets a duration of 0.
                if (v->phones != nullptr && ph->pidx >= 1 && ph->pidx <= v->no_phones)
                    avg = v->phones[ph->pidx - 1].avg_dur;
                // Averages are divided by 10000 to give seconds: 800 becomes 0.08, and a factor of
                // 1.5 for the last syllable then makes it 0.12.
                d = static_cast<float>(avg) / 10000.0f;
            }
            bool last_syl = s->no_syls > 0 && ph->syl == s->no_syls - 1;
            ph->dur = d * m[last_syl ? KLMR_PROS_DUR_FINAL : KLMR_PROS_DUR_OTHER];
        }
        t = t + ph->dur;
        ph->end = t;
    }
}

void default_energy(KLMR_spurt *s)
{
    const KLMR_voice *v = s->voice;
    int n = s->no_phones;
    for (int i = 0; i < n; i++) {
        KLMR_spurt_phone *ph = &s->phones[i];
        if (ph->lognrg != 0.0f)
            continue;
        // Id 0 stands in for the missing neighbour at either end of the utterance.
        int p = i > 0 ? s->phones[i - 1].pidx : 0;
        int q = ph->pidx;
        int r = i + 1 < n ? s->phones[i + 1].pidx : 0;
        const float *a = KLMR_voice_type_stats_nrgp2(v, p, q);
        const float *b = KLMR_voice_type_stats_nrgp1(v, q, r);
        // Without statistics for either unit type the energy stays unset.
        if (a == nullptr || b == nullptr)
            continue;
        // The phone is shared by two units, one with its left and one with its right neighbour, so
        // the mean of both is taken.
        ph->lognrg = (a[6] + b[6]) / 2.0f;
    }
}

// End of the last syllable's phones, for syllable index syl.
float syl_end(const KLMR_spurt *s, int syl)
{
    const KLMR_spurt_syl *sy = &s->syls[syl];
    int last = sy->phone_first + sy->phone_no - 1;
    // A syllable with no usable last phone falls back to the last phone of the utterance, which
    // keeps the index valid as long as there is at least one phone.
    if (last < 0 || last >= s->no_phones)
        last = s->no_phones - 1;
    return s->phones[last].end;
}

// Reference end time: the end of the last syllable's nucleus that is a
// full vowel.
float reference_end(KLMR_spurt *s, bool contour)
{
    // The search runs backwards and skips "@", and in contour mode "ax" too. If every nucleus is
    // skipped, the first syllable's nucleus is used, then the last phone.
    for (int y = s->no_syls - 1; y >= 0; y--) {
        int nuc = KLMR_spurt_syl_nuc(s, y);
        if (nuc < 0)
            continue;
        const char *name = phone_name(s, nuc);
        bool reduced = strcmp(name, "@") == 0 || (contour && strcmp(name, "ax") == 0);
        if (!reduced)
            return s->phones[nuc].end;
    }
    int nuc0 = KLMR_spurt_syl_nuc(s, 0);
    if (nuc0 >= 0)
        return s->phones[nuc0].end;
    return s->phones[s->no_phones - 1].end;
}

// Rise-fall accent over stressed syllables.
struct Accent {
    bool peak = false;   // P set for the current syllable
    bool falling = false; // E set for the current syllable
    float P = 0, E = 0, A = 0, S = 0, T0 = 0;
    float rise = 0, fall = 0;

    // Accent term of half h of phone i at time th.
    float term(const KLMR_spurt *s, int i, float th)
    {
        const KLMR_spurt_phone *ph = &s->phones[i];
        int y = ph->syl;
        bool valid = y >= 0 && y < s->no_syls;
        // The last syllable gets no accent when the utterance ends in the "L-L" break, even if it
        // is stressed.
        bool accented = valid && s->syls[y].stress != 0 &&
                        !(y == s->no_syls - 1 && s->pst_break == KLMR_PROS_BREAK_LL);
        if (accented) {
            // First call in an accented syllable: the rise is set up to run from this phone's
            // start to P, the start of the nucleus, or the middle of the remaining syllable when
            // there is none.
            if (!peak) {
                T0 = ph->start;
                int nuc = KLMR_spurt_syl_nuc(const_cast<KLMR_spurt *>(s), y);
                if (nuc >= 0)
                    P = s->phones[nuc].start;
                else
                    P = (ph->start + syl_end(s, y)) / 2.0f;
                float span = P - T0;
                S = span > 0.0f ? rise / span : 0.0f;
                A = 0.0f;
                peak = true;
            }
            if (!falling && P < th) {
                // Past P, the height reached becomes the new base and the slope turns downwards.
                // When the nucleus opens the syllable there is no time to rise, so the whole rise
                // is added as a step.
                A = S != 0.0f ? A + S * (P - T0) : A + rise;
                E = syl_end(s, y);
                float span = E - P;
                S = span != 0.0f ? -fall / span : 0.0f;
                T0 = P;
                falling = true;
            }
        }
        // With rise 30, fall 20, syllable start 1.0, nucleus 1.1 and end 1.3, the term is 15 at
        // 1.05, peaks at 30 and is back to 20 at 1.2. Outside accented syllables A and S are 0,
        // and so is the term.
        return A + S * (th - T0);
    }

    // Called after the second half of phone i.
    void after_second_half(const KLMR_spurt *s, int i)
    {
        int y = s->phones[i].syl;
        if (y < 0 || y >= s->no_syls)
            return;
        const KLMR_spurt_syl *sy = &s->syls[y];
        // Without this reset at the syllable's last phone, the next accented syllable would find
        // peak already set and continue the old slope.
        if (i == sy->phone_first + sy->phone_no - 1) {
            peak = falling = false;
            P = E = A = S = 0.0f;
        }
    }
};

float half_time(const KLMR_spurt_phone *ph, int h)
{
    // The halves are sampled at their midpoints: a phone starting at 1.0 and lasting 0.2 gives
    // 1.05 and 1.15.
    return ph->start + (h == 0 ? 0.25f : 0.75f) * ph->dur;
}

float &half_f0(KLMR_spurt_phone *ph, int h) { return h == 0 ? ph->f0h1 : ph->f0h2; }

// First half at or after half h of phone i whose F0 is set (> 0); for a
// second half whose first half is set the search starts at the next phone.
bool explicit_anchor(const KLMR_spurt *s, int i, int h, float *t, float *f)
{
    const KLMR_spurt_phone *ph = &s->phones[i];
    if (h == 0 && ph->f0h1 > 0.0f) {
        *t = half_time(ph, 0);
        *f = ph->f0h1;
        return true;
    }
    if (!(h == 1 && ph->f0h1 > 0.0f) && ph->f0h2 > 0.0f) {
        *t = half_time(ph, 1);
        *f = ph->f0h2;
        return true;
    }
    // model_f0 fills phones in order, so positive values beyond phone i were stored before the
    // pass began and can serve as fixed targets.
    for (int j = i + 1; j < s->no_phones; j++) {
        const KLMR_spurt_phone *q = &s->phones[j];
        for (int g = 0; g < 2; g++) {
            float v = g == 0 ? q->f0h1 : q->f0h2;
            if (v > 0.0f) {
                *t = half_time(q, g);
                *f = v;
                return true;
            }
        }
    }
    return false;
}

void model_f0(KLMR_spurt *s, const float *m)
{
    int n = s->no_phones;
    if (n <= 0)
        return;
    bool long_utt = n >= KLMR_PROS_LONG_PHONES;
    bool ll = s->pst_break == KLMR_PROS_BREAK_LL;
    int points = contour_points(m);
    bool contour = points > 0;
    float t0 = s->pre_pau;
    float tEnd = reference_end(s, contour);

    Accent acc;
    acc.rise = m[KLMR_PROS_ACCENT_RISE];
    acc.fall = m[KLMR_PROS_ACCENT_FALL];

    float f_start = long_utt ? m[KLMR_PROS_F0_START_LONG] : m[KLMR_PROS_F0_START_SHORT];
    float f_end = ll ? m[KLMR_PROS_F0_END_LL] : m[KLMR_PROS_F0_END];

    if (!contour) {
        // Both ends are replaced together, so a default is never paired with a model value. An
        // all-zero model therefore falls from 150 to 100 Hz.
        if (f_start <= 0.0f || f_end <= 0.0f) {
            f_start = 150.0f;
            f_end = 100.0f;
        }
        float span = tEnd - t0;
        float slope = span != 0.0f ? (f_start - f_end) / span : 0.0f;
        for (int i = 0; i < n; i++) {
            KLMR_spurt_phone *ph = &s->phones[i];
            for (int h = 0; h < 2; h++) {
                float th = half_time(ph, h);
                // Called even when this half already has an F0, because the call also advances the
                // accent state that later halves of the syllable depend on.
                float a = acc.term(s, i, th);
                if (half_f0(ph, h) == 0.0f) {
                    float f = f_start - (th - t0) * slope + a;
                    // The line continues past tEnd, so the sum of line and accent is held at
                    // f_end. From 150 to 100 Hz over 2 seconds the slope is 25: time 1 gives 125,
                    // and time 2.4 would give 90 but is held at 100.
                    if (slope > 0.0f && f < f_end)
                        f = f_end;
                    else if (slope < 0.0f && f > f_end)
                        f = f_end;
                    half_f0(ph, h) = f;
                }
            }
            acc.after_second_half(s, i);
        }
        return;
    }

    // Classes: 0 short, 1 long, 2 short with "L-L", 3 long with "L-L".
    int u = (long_utt ? 1 : 0) + (ll ? 2 : 0);
    int search0 = 0;
    // A first point at or before position 0 supplies the start F0 and is left out of the search; a
    // last point at 1 or beyond likewise supplies the end F0.
    if (m[point_slot(u, 0)] <= 0.0f) {
        f_start = m[point_slot(u, 0) + 1];
        search0 = 1;
    }
    if (m[point_slot(u, points - 1)] >= 1.0f)
        f_end = m[point_slot(u, points - 1) + 1];
    else
        f_end = (u & 2) ? m[KLMR_PROS_F0_END_LL] : m[KLMR_PROS_F0_END];
    if (f_start <= 0.0f || f_end <= 0.0f) {
        f_start = 150.0f;
        f_end = 100.0f;
    }
    float span = tEnd - t0;
    float ta = t0, fa = f_start, tb = t0, fb = f_start;
    for (int i = 0; i < n; i++) {
        KLMR_spurt_phone *ph = &s->phones[i];
        for (int h = 0; h < 2; h++) {
            float th = half_time(ph, h);
            // Once a half lies past the segment's right anchor, that anchor becomes the left one
            // and a new right one is sought. With points 0, 0.5 and 1 at 160, 140 and 100 Hz over
            // 2 seconds, time 0.5 gives 150 and time 1.5 gives 120.
            if (th > tb) {
                ta = tb;
                fa = fb;
                float tm = tEnd, fm = f_end;
                for (int k = search0; k < points; k++) {
                    float tk = t0 + m[point_slot(u, k)] * span;
                    if (tk >= th) {
                        tm = tk;
                        fm = m[point_slot(u, k) + 1];
                        break;
                    }
                }
                float tx, fx;
                // A preset F0 at or before the next contour point takes its place as anchor, so
                // the curve bends to meet the given value.
                if (explicit_anchor(s, i, h, &tx, &fx) && !(tm < tx)) {
                    tb = tx;
                    fb = fx;
                } else {
                    tb = tm;
                    fb = fm;
                }
            }
            float a = acc.term(s, i, th);
            if (half_f0(ph, h) == 0.0f) {
                float f;
                // Halves after the reference end stay at f_end, without any accent.
                if (th <= tEnd) {
                    // A segment of zero length (coinciding anchors) is flat.
                    float seg = tb - ta;
                    float rise = seg != 0.0f ? (th - ta) * (fb - fa) / seg : 0.0f;
                    f = fa + rise + a;
                } else {
                    f = f_end;
                }
                half_f0(ph, h) = f;
            }
        }
        acc.after_second_half(s, i);
    }
}

}  // namespace

extern "C" {

void KLMR_pros_raw(KLMR_spurt *spurt)
{
    if (spurt == nullptr)
        return;
    if (spurt->voice == nullptr) {
        KLMR_error_log(spurt->error, "PROS: Cannot add prosody model without valid voice\n");
        spurt->error_type = 1;
        return;
    }
    // A refusal leaves the status as it was and changes no phone.
    if (spurt->status != KLMR_SPURT_SYL_END) {
        KLMR_error_log(spurt->error, "PROS: spurt status error, expects KLMR_SPURT_SYL_END\n");
        spurt->error_type = 1;
        return;
    }
    spurt->status = KLMR_SPURT_PROS_START;
    const float *m = spurt->voice->raw_pros != nullptr ? spurt->voice->raw_pros : kZeroModel;
    // Each explicit step precedes the one that fills the gaps, since the fillers skip non-zero
    // fields. Times come before model_f0, which reads start, end and dur.
    explicit_durations(spurt);
    durations_and_times(spurt, m);
    explicit_f0(spurt);
    model_f0(spurt, m);
    explicit_energy(spurt);
    default_energy(spurt);
    spurt->status = KLMR_SPURT_PROS_END;
}

int KLMR_merge_prosody_dur(KLMR_spurt *spurt, const float *dur, int n)
{
    // The arrays carry one extra entry at each end, hence the + 2 here and the i + 1 below. Only
    // dur is written; start and end keep their earlier values.
    if (spurt == nullptr || dur == nullptr || n != spurt->no_phones + 2)
        return 0;
    for (int i = 0; i < spurt->no_phones; i++)
        spurt->phones[i].dur = dur[i + 1];
    return 1;
}

int KLMR_merge_prosody_f0(KLMR_spurt *spurt, const float *f0a, const float *f0b, int n)
{
    // Non-zero values merged before KLMR_pros_raw survive model_f0, unless an "f0_tgt" attribute
    // overwrites them.
    if (spurt == nullptr || f0a == nullptr || f0b == nullptr || n != spurt->no_phones + 2)
        return 0;
    for (int i = 0; i < spurt->no_phones; i++) {
        spurt->phones[i].f0h1 = f0a[i + 1];
        spurt->phones[i].f0h2 = f0b[i + 1];
    }
    return 1;
}

void KLMR_modify_prosody_f0curve(float *model, int u, float pos, float value)
{
    if (model == nullptr || u < 0 || u >= KLMR_PROS_CONTOUR_CLASSES)
        return;
    int points = contour_points(model);
    if (points <= 0)
        return;
    float c = pos > 0.0f ? pos : 0.0f;  // NaN counts as 0
    c = c < 1.0f ? c : 1.0f;
    // The index is rounded down, with 0.1 added to absorb small errors: with 5 points, position
    // 0.5 gives 2.1 and so point 2, while 0.2 gives 0.9 and so point 0.
    int k = static_cast<int>(static_cast<double>(points - 1) * c + 0.1);
    if (k > points - 1)
        k = points - 1;
    // The position is stored as passed, not as limited for the index: -0.2 lands in point 0, where
    // model_f0 treats it as the start F0.
    model[point_slot(u, k)] = pos;
    model[point_slot(u, k) + 1] = value;
}

}  // extern "C"
