// Fuzz target: the WAVE reader (and the header checks of the appenders and
// the transcription reader) over arbitrary file contents.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "src/audio/abuf.h"
#include "src/audio/waveio.h"

namespace {

std::string g_dir;

void write_all(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}

// A loaded buffer holds no more frames than the file's data bytes allow.
void check(const KLMR_abuf *ab, size_t size, int channels_min) {
    if (!ab) return;
    if (size < 44) __builtin_trap();
    if ((uint64_t)ab->wav_sz * 2 * (uint64_t)channels_min > size - 44) __builtin_trap();
    for (int32_t i = 0; i < ab->wav_sz; i++) (void)ab->wav[i];
}

void remove_dir() {
    unlink((g_dir + "/input.wav").c_str());
    rmdir(g_dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char tmpl[] = "/tmp/fuzz_waveio_XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    g_dir = tmpl;
    atexit(remove_dir);
    // The readers report refusals on standard output.
    if (!freopen("/dev/null", "w", stdout)) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string path = g_dir + "/input.wav";
    write_all(path, data, size);

    KLMR_abuf *l = NULL, *r = NULL;
    if (KLMR_riff_load_stereo(path.c_str(), &l, &r, 0)) {
        if (!l || !r || l->wav_sz != r->wav_sz) __builtin_trap();
        check(l, size, 1);
    }
    KLMR_abuf_delete(l);
    KLMR_abuf_delete(r);
    KLMR_abuf *mix = KLMR_riff_load(path.c_str());
    check(mix, size, 1);
    KLMR_abuf *right = KLMR_riff_load_right(path.c_str());
    check(right, size, 1);
    KLMR_abuf_delete(right);

    // Transcription reader over the same bytes.
    KLMR_abuf *trans = KLMR_abuf_new(16000);
    KLMR_abuf_load_trans(trans, path.c_str());
    KLMR_abuf_delete(trans);

    // Appenders read and check the header before patching anything. The
    // loaded buffer has the file's rate, so the appends get past that check.
    KLMR_abuf *small = mix ? mix : KLMR_abuf_new(16000);
    KLMR_riff_append(small, path.c_str());
    write_all(path, data, size);
    KLMR_aiff_append(small, path.c_str());
    KLMR_abuf_delete(small);
    return 0;
}
