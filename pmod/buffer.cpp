// Growable float sample array: capacity in steps of 16000 samples.
#include "pmod/buffer.h"

#include <string.h>

#include <new>

namespace {
const int32_t BUFFER_STEP = 16000;
}

KLMRPMOD_buffer::KLMRPMOD_buffer() : samples(nullptr), capacity(0), count(0) {
    extend(BUFFER_STEP);
}

KLMRPMOD_buffer::~KLMRPMOD_buffer() { delete[] samples; }

void KLMRPMOD_buffer::extend(int32_t n) {
    if (capacity >= n) return;
    // The added step leaves room beyond n: 15999 gives 16000, but 16000 gives 32000. The sum is
    // 64-bit so that rounding up cannot overflow before the check.
    int64_t cap = ((int64_t)n / BUFFER_STEP + 1) * BUFFER_STEP;
    if (cap > INT32_MAX) throw std::bad_alloc();
    // Allocating before the old array is freed keeps the buffer intact if this throws.
    float *s = new float[(size_t)cap];
    if (count > 0) memcpy(s, samples, sizeof(float) * (size_t)count);
    delete[] samples;
    samples = s;
    capacity = (int32_t)cap;
}

void KLMRPMOD_buffer::clear() {
    if (count > 0) memset(samples, 0, sizeof(float) * (size_t)count);
    count = 0;
}
