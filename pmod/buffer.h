// Growable array of float samples used by the modification engine for a
// batch's input, its time-stretched and its resampled audio.
#ifndef TESSALINE_PMOD_BUFFER_H
#define TESSALINE_PMOD_BUFFER_H

#include <stdint.h>

class KLMRPMOD_buffer {
public:
    KLMRPMOD_buffer();
    ~KLMRPMOD_buffer();
    KLMRPMOD_buffer(const KLMRPMOD_buffer &) = delete;
    KLMRPMOD_buffer &operator=(const KLMRPMOD_buffer &) = delete;

    // Makes the capacity at least n samples, in steps of 16000; the samples
    // held are kept.  Throws std::bad_alloc when memory runs out.
    void extend(int32_t n);
    // Zeroes the samples held and empties the buffer; the storage stays.
    void clear();

    float *samples;
    int32_t capacity;
    int32_t count;
};

#endif
