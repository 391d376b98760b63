// WAVE, AIFF and transcription files: written files read back by sox and
// libsndfile, sox's files read here, appends, refusals that leave files
// untouched, transcription files, and damaged files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "src/audio/abuf.h"
#include "src/audio/g711.h"
#include "src/audio/waveio.h"
#include "tests/support/locale_fixture.h"
#include "toolkit/oswrappers.h"

#ifdef TESSALINE_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Samples = std::vector<int16_t>;

struct AbufDeleter {
    void operator()(KLMR_abuf *a) const { KLMR_abuf_delete(a); }
};
using AbufPtr = std::unique_ptr<KLMR_abuf, AbufDeleter>;

// Extending makes room for the samples; wav_sz is then set by hand and decides how many of them
// the writers see.
AbufPtr make(int32_t rate, const Samples &s) {
    AbufPtr ab(KLMR_abuf_new(rate));
    KLMR_abuf_wav_extend(ab.get(), (int32_t)s.size());
    for (size_t i = 0; i < s.size(); i++) ab->wav[i] = s[i];
    ab->wav_sz = (int32_t)s.size();
    return ab;
}

// Deterministic samples over the whole 16-bit range, both extremes included.
Samples noise(size_t n, uint32_t seed) {
    // A linear congruential generator that relies on unsigned wrap-around. The sample comes from
    // the top 16 bits, because the low bits of such a generator repeat after short periods. The
    // same n and seed give the same samples on every run.
    Samples s(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        s[i] = (int16_t)(seed >> 16);
    }
    // The extremes replace the first two samples, so they are present whatever the seed; buffers
    // of two samples or fewer keep their generated values.
    if (n > 2) {
        s[0] = -32768;
        s[1] = 32767;
    }
    return s;
}

Samples wav_of(const KLMR_abuf *ab) { return Samples(ab->wav, ab->wav + ab->wav_sz); }

// A missing file reads as no bytes, just like an empty one, so a test that needs the file to exist
// has to check the size or the content.
Bytes read_file(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void write_file(const std::string &p, const Bytes &b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write((const char *)b.data(), (std::streamsize)b.size());
}

std::string text_of(const std::string &p) {
    Bytes b = read_file(p);
    return std::string(b.begin(), b.end());
}

// Collects only standard output. A failed popen gives an empty string and the exit status is not
// reported, so a missing tool shows up as empty samples or a zero from soxi rather than as an
// error of its own.
std::string run(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The samples sox decodes from a file, interleaved, 16-bit.
Samples sox_samples(const std::string &path) {
    // Asks for headerless signed 16-bit little-endian data on standard output. The quotes keep the
    // path in one piece for the shell.
    std::string raw = run("sox '" + path + "' -t raw -e signed-integer -b 16 -L - 2>/dev/null");
    Samples s(raw.size() / 2);
    // Joins the low byte and then the high byte: 0x34 0x12 gives 0x1234. The casts to unsigned
    // char matter where char is signed, since a low byte of 0x80 would otherwise be sign-extended
    // and overwrite the high byte.
    for (size_t i = 0; i < s.size(); i++)
        s[i] = (int16_t)((unsigned char)raw[2 * i] | ((unsigned char)raw[2 * i + 1] << 8));
    return s;
}

// The flag picks the number: -r the rate, -c the channels, -s the samples per channel. Output that
// is not a number turns into 0.
long soxi(const std::string &flag, const std::string &path) {
    return atol(run("soxi " + flag + " '" + path + "' 2>/dev/null").c_str());
}

// The top byte is widened to uint32_t before the shift, because a value of 0x80 or more moved up
// by 24 does not fit an int. The caller must make sure that off + 3 lies within the data.
uint32_t le32(const Bytes &b, size_t off) {
    return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | ((uint32_t)b[off + 3] << 24);
}

uint32_t be32(const Bytes &b, size_t off) {
    return ((uint32_t)b[off] << 24) | (b[off + 1] << 16) | (b[off + 2] << 8) | b[off + 3];
}

class WaveIO : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        // Each test gets its own directory, which TearDown removes with whatever the test left in
        // it.
        char tmpl[] = "/tmp/tess_waveio_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string &name) const { return dir + "/" + name; }
    std::string dir;
};

// The count includes the two dot entries and the descriptor opened for the listing itself. That
// surplus is the same on each call, so only comparisons between two counts mean anything. Without
// /proc it returns -1.
int open_fds() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (readdir(d)) n++;
    closedir(d);
    return n;
}

// ---------------------------------------------------------------- writers

struct Written {
    std::string name;
    int channels;
    Samples expect;  // interleaved, as a reader decodes them
};

// Writes the same samples in five formats and has independent readers decode them, so an error
// shared by this library's own writer and reader would still show.
TEST_F(WaveIO, WrittenFilesReadBackBySoxAndSndfile) {
    const int rate = 22050;
    Samples left = noise(1000, 1), right = noise(1500, 2);
    AbufPtr l = make(rate, left), r = make(rate, right);

    // A-law and mu-law lose precision, so the original samples cannot be the expectation. They are
    // encoded and decoded once in memory, and the files must decode to those same values.
    unsigned char *alaw = KLMR_abuf_alaw(l.get());
    unsigned char *ulaw = KLMR_abuf_ulaw(l.get());
    int16_t *alin = KLMR_abuf_alaw2short(alaw, 1000);
    int16_t *ulin = KLMR_abuf_ulaw2short(ulaw, 1000);
    Samples stereo;
    // The left channel is 500 samples shorter than the right and is expected to be filled up with
    // zeros, giving 1500 frames.
    for (size_t i = 0; i < 1500; i++) {
        stereo.push_back(i < 1000 ? left[i] : 0);
        stereo.push_back(right[i]);
    }
    std::vector<Written> files = {
        {"mono.wav", 1, left},
        {"stereo.wav", 2, stereo},
        {"alaw.wav", 1, Samples(alin, alin + 1000)},
        {"ulaw.wav", 1, Samples(ulin, ulin + 1000)},
        {"mono.aiff", 1, left},
    };
    // The expectations above hold copies, so the C buffers can go before the files are checked.
    KLUX_free(alaw);
    KLUX_free(ulaw);
    KLUX_free(alin);
    KLUX_free(ulin);
    ASSERT_EQ(KLMR_riff_save(l.get(), path("mono.wav").c_str()), 1);
    ASSERT_EQ(KLMR_riff_save_stereo(l.get(), r.get(), path("stereo.wav").c_str()), 1);
    KLMR_riff_law_save(l.get(), path("alaw.wav").c_str(), 0);
    KLMR_riff_law_save(l.get(), path("ulaw.wav").c_str(), 1);
    KLMR_aiff_save(l.get(), path("mono.aiff").c_str());

    for (const Written &w : files) {
        SCOPED_TRACE(w.name);
        std::string p = path(w.name);
        EXPECT_EQ(soxi("-r", p), rate);
        EXPECT_EQ(soxi("-c", p), w.channels);
        // expect is interleaved, so it is divided by the channel count to get frames: 3000 values
        // in stereo.wav are 1500 frames.
        EXPECT_EQ(soxi("-s", p), (long)(w.expect.size() / w.channels));
        EXPECT_EQ(sox_samples(p), w.expect);
#ifdef TESSALINE_HAVE_SNDFILE
        SF_INFO info;
        // libsndfile wants the format field to be zero when a file is opened for reading.
        memset(&info, 0, sizeof info);
        SNDFILE *sf = sf_open(p.c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr) << sf_strerror(NULL);
        EXPECT_EQ(info.samplerate, rate);
        EXPECT_EQ(info.channels, w.channels);
        ASSERT_EQ(info.frames, (sf_count_t)(w.expect.size() / w.channels));
        // sf_readf_short counts in frames but stores one value per channel, so got has room for
        // frames times channels. The frame count is asserted first so that the read cannot run
        // past it.
        Samples got(w.expect.size());
        EXPECT_EQ(sf_readf_short(sf, got.data(), info.frames), info.frames);
        sf_close(sf);
        EXPECT_EQ(got, w.expect);
        // The format word combines the container type and the sample encoding; each mask picks out
        // one of them.
        int sub = info.format & SF_FORMAT_SUBMASK, major = info.format & SF_FORMAT_TYPEMASK;
        if (w.name == "alaw.wav") { EXPECT_EQ(sub, SF_FORMAT_ALAW); }
        if (w.name == "ulaw.wav") { EXPECT_EQ(sub, SF_FORMAT_ULAW); }
        if (w.name == "mono.aiff") {
            EXPECT_EQ(major, SF_FORMAT_AIFF);
        } else {
            EXPECT_EQ(major, SF_FORMAT_WAV);
        }
#endif
    }
}

TEST_F(WaveIO, AiffRatesReadBack) {
    // The rate travels as an 80-bit extended number.
    for (int rate : {1, 8000, 11025, 16000, 44100, 48000, 96000, 192000}) {
        SCOPED_TRACE(rate);
        AbufPtr ab = make(rate, {1, 2, 3});
        std::string p = path("r.aiff");
        KLMR_aiff_save(ab.get(), p.c_str());
        EXPECT_EQ(soxi("-r", p), rate);
#ifdef TESSALINE_HAVE_SNDFILE
        SF_INFO info;
        memset(&info, 0, sizeof info);
        SNDFILE *sf = sf_open(p.c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr);
        EXPECT_EQ(info.samplerate, rate);
        sf_close(sf);
#endif
        // Appending reads the rate back in: it must match the buffer's.
        EXPECT_EQ(KLMR_aiff_append(ab.get(), p.c_str()), 1);
        // The big-endian frame count is at byte 22 of the file: three samples saved and the same
        // three appended make 6.
        EXPECT_EQ(be32(read_file(p), 22), 6u);
    }
}

// With no samples the files consist of headers alone, which makes the sizes easy to check: the
// RIFF size is 44 - 8 = 36 and the FORM size 54 - 8 = 46.
TEST_F(WaveIO, EmptyBuffersAndHeaderBytes) {
    AbufPtr ab = make(16000, {});
    KLMR_riff_save(ab.get(), path("e.wav").c_str());
    KLMR_riff_law_save(ab.get(), path("e_a.wav").c_str(), 0);
    KLMR_aiff_save(ab.get(), path("e.aiff").c_str());
    Bytes w = read_file(path("e.wav")), a = read_file(path("e_a.wav")), f = read_file(path("e.aiff"));
    ASSERT_EQ(w.size(), 44u);
    EXPECT_EQ(le32(w, 40), 0u);
    EXPECT_EQ(le32(w, 4), 36u);
    // The companded header is 14 bytes longer than the plain one: a format chunk with two more
    // bytes and a 12-byte fact chunk. That moves the data length from byte 40 to byte 54.
    ASSERT_EQ(a.size(), 58u);
    EXPECT_EQ(le32(a, 54), 0u);
    ASSERT_EQ(f.size(), 54u);
    // 16000 is 1.953125 * 2^13. The exponent is stored with 16383 added, 16396 or 0x400C, and the
    // mantissa with its leading one written out, which gives 0xFA followed by zeros.
    const unsigned char rate16k[10] = {0x40, 0x0C, 0xFA, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(f.data() + 28, rate16k, 10), 0);
    EXPECT_EQ(memcmp(f.data(), "FORM", 4), 0);
    EXPECT_EQ(be32(f, 4), 46u);
    // An empty sound chunk still has a size of 8, for the offset and block-size fields ahead of
    // the samples.
    EXPECT_EQ(be32(f, 42), 8u);
    // Format codes and the fact chunk of the companded files.
    KLMR_riff_law_save(ab.get(), path("e_u.wav").c_str(), 1);
    Bytes u = read_file(path("e_u.wav"));
    // Byte 20 holds the wave format code, where 6 is A-law and 7 is mu-law.
    EXPECT_EQ(a[20], 6);
    EXPECT_EQ(u[20], 7);
    EXPECT_EQ(memcmp(u.data() + 38, "fact", 4), 0);
}

TEST_F(WaveIO, StereoPaddingAndRefusedImages) {
    AbufPtr l = make(16000, {1, 2, 3}), r = make(16000, {-1, -2, -3, -4, -5});
    KLUX_fixedbuf *fb = KLMR_riff_buffer_stereo(l.get(), r.get());
    ASSERT_NE(fb, nullptr);
    // The longer side sets the length: 5 frames of two 16-bit samples are 20 bytes behind the
    // 44-byte header. The shorter left side gives zeros in the last two frames.
    ASSERT_EQ(fb->len, 44 + 20);
    Bytes img(fb->data, fb->data + fb->len);
    KLUX_fixedbuf_delete(fb);
    EXPECT_EQ(le32(img, 40), 20u);
    const int16_t expect[10] = {1, -1, 2, -2, 3, -3, 0, -4, 0, -5};
    for (int i = 0; i < 10; i++) EXPECT_EQ((int16_t)(img[44 + 2 * i] | (img[45 + 2 * i] << 8)), expect[i]);

    // A refused image leaves an existing file as it was.
    AbufPtr other = make(22050, {7});
    std::string p = path("keep.wav");
    KLMR_riff_save(l.get(), p.c_str());
    Bytes before = read_file(p);
    // Three refusals print here in turn: two for the differing rates, from the buffer builder and
    // from the save, and one for the missing left channel.
    testing::internal::CaptureStdout();
    EXPECT_EQ(KLMR_riff_buffer_stereo(l.get(), other.get()), nullptr);
    EXPECT_EQ(KLMR_riff_save_stereo(l.get(), other.get(), p.c_str()), 0);
    EXPECT_EQ(KLMR_riff_save_stereo(NULL, r.get(), p.c_str()), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "Both buffers must have the same sample rate\n"
              "Both buffers must have the same sample rate\n"
              "Must have at least one channel\n");
    EXPECT_EQ(read_file(p), before);
    // These two calls have their results ignored, so the unchanged file is the only evidence that
    // the NULL buffer was refused.
    KLMR_aiff_save(NULL, p.c_str());
    KLMR_riff_law_save(NULL, p.c_str(), 1);
    EXPECT_EQ(read_file(p), before);

    testing::internal::CaptureStdout();
    // A directory that does not exist makes the open fail. This message carries no newline at its
    // end.
    EXPECT_EQ(KLMR_riff_save(l.get(), path("no/such/dir.wav").c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not open file : " + path("no/such/dir.wav"));
}

// ---------------------------------------------------------------- appends

TEST_F(WaveIO, AppendGrowsWaveAndAiff) {
    // ab begins as a copy of a and gets b added, so it is the sample sequence that both files must
    // hold after the append.
    Samples a = noise(1000, 5), b = noise(100, 6), ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    AbufPtr first = make(16000, a), second = make(16000, b);
    std::string w = path("app.wav"), f = path("app.aiff");
    ASSERT_EQ(KLMR_riff_save(first.get(), w.c_str()), 1);
    KLMR_aiff_save(first.get(), f.c_str());
    ASSERT_EQ(KLMR_riff_append(second.get(), w.c_str()), 1);
    ASSERT_EQ(KLMR_aiff_append(second.get(), f.c_str()), 1);
    Bytes wb = read_file(w), fb = read_file(f);
    // 1100 samples are 2200 bytes. Each size field has to grow along with the data: 2200 + 44 - 8
    // = 2236 for RIFF, 2200 + 54 - 8 = 2246 for FORM, and 2200 + 8 = 2208 for the sound chunk.
    EXPECT_EQ(wb.size(), 44u + 2200);
    EXPECT_EQ(le32(wb, 40), 2200u);
    EXPECT_EQ(le32(wb, 4), 2236u);
    EXPECT_EQ(fb.size(), 54u + 2200);
    EXPECT_EQ(be32(fb, 4), 2246u);
    EXPECT_EQ(be32(fb, 22), 1100u);
    EXPECT_EQ(be32(fb, 42), 2208u);
    EXPECT_EQ(sox_samples(w), ab);
    EXPECT_EQ(sox_samples(f), ab);
#ifdef TESSALINE_HAVE_SNDFILE
    for (const std::string &p : {w, f}) {
        SF_INFO info;
        memset(&info, 0, sizeof info);
        SNDFILE *sf = sf_open(p.c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr);
        EXPECT_EQ(info.frames, 1100);
        Samples got(1100);
        sf_readf_short(sf, got.data(), 1100);
        sf_close(sf);
        EXPECT_EQ(got, ab);
    }
#endif
    AbufPtr back(KLMR_riff_load(w.c_str()));
    ASSERT_TRUE(back);
    EXPECT_EQ(wav_of(back.get()), ab);

    // No buffer: refused with a message, the file untouched.
    testing::internal::CaptureStdout();
    EXPECT_EQ(KLMR_riff_append(NULL, w.c_str()), 0);
    EXPECT_EQ(KLMR_aiff_append(NULL, f.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Cannot append an invalid audio buffer\nCannot append an invalid audio buffer\n");
    EXPECT_EQ(read_file(w), wb);
    EXPECT_EQ(read_file(f), fb);

    // A wave written by sox takes the append too.
    std::string sw = path("sox.wav");
    // 0.05 seconds at 16000 Hz are 800 samples, so the file has 900 after the append.
    run("sox -n -r 16000 -c 1 -b 16 '" + sw + "' synth 0.05 sine 440 2>/dev/null");
    Samples sox_first = sox_samples(sw);
    ASSERT_EQ(sox_first.size(), 800u);
    ASSERT_EQ(KLMR_riff_append(second.get(), sw.c_str()), 1);
    sox_first.insert(sox_first.end(), b.begin(), b.end());
    EXPECT_EQ(sox_samples(sw), sox_first);
    EXPECT_EQ(soxi("-s", sw), 900);

    // A missing target is created.
    std::string nw = path("new.wav"), nf = path("new.aiff");
    EXPECT_EQ(KLMR_riff_append(second.get(), nw.c_str()), 1);
    EXPECT_EQ(KLMR_aiff_append(second.get(), nf.c_str()), 1);
    EXPECT_EQ(sox_samples(nw), b);
    EXPECT_EQ(sox_samples(nf), b);
}

// A new file that cannot be written in full is a failed append, not a
// created one (the file-size limit stands in for a full disk).
TEST_F(WaveIO, AppendCreatingAFileReportsAFailedWrite) {
    AbufPtr ab = make(16000, noise(1000, 8));
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Exceeding the file-size limit raises SIGXFSZ, which by default ends the process. It is
    // ignored before the limit drops, so the write returns an error instead.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered, because an unprivileged process can raise that again up to
    // the hard limit. The 1000 samples need over 2000 bytes, so neither file fits into 100.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Captured output goes to a temporary file that falls under the same limit, so it may be cut
    // short. The check below therefore looks for one phrase and not for the full text.
    testing::internal::CaptureStdout();
    int32_t wave = KLMR_riff_append(ab.get(), path("full.wav").c_str());
    int32_t aiff = KLMR_aiff_append(ab.get(), path("full.aiff").c_str());
    std::string out = testing::internal::GetCapturedStdout();
    // The limit and the handler are put back before the checks, so that a failing one can report
    // normally and later tests can write files.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(wave, 0);
    EXPECT_EQ(aiff, 0);
    EXPECT_NE(out.find("Could not write file"), std::string::npos);
}

// Takes the bytes by value and returns the changed copy, so one base image serves many cases. The
// low byte goes first, as in RIFF.
Bytes with_u16le(Bytes b, size_t off, int v) {
    b[off] = (unsigned char)v;
    b[off + 1] = (unsigned char)(v >> 8);
    return b;
}

// Offers the append a range of files it cannot extend. Each must be refused with some output, come
// out byte for byte the same, and leave no descriptor open.
TEST_F(WaveIO, AppendLeavesOtherLayoutsUntouched) {
    AbufPtr buf16k = make(16000, noise(100, 9));
    AbufPtr base = make(16000, noise(50, 10)), base8k = make(8000, noise(50, 10));
    KLUX_fixedbuf *fb = KLMR_riff_buffer(base.get());
    Bytes wave(fb->data, fb->data + fb->len);
    KLUX_fixedbuf_delete(fb);
    fb = KLMR_riff_buffer_stereo(base.get(), base.get());
    Bytes stereo(fb->data, fb->data + fb->len);
    KLUX_fixedbuf_delete(fb);
    KLMR_riff_save(base8k.get(), path("w8k.wav").c_str());
    KLMR_riff_law_save(base.get(), path("alaw.wav").c_str(), 0);
    KLMR_aiff_save(base.get(), path("a.aiff").c_str());
    KLMR_aiff_save(base8k.get(), path("a8k.aiff").c_str());
    Bytes aiff = read_file(path("a.aiff"));
    Bytes aiff_stereo = aiff;
    // The AIFF channel count is big-endian at bytes 20 and 21, so its low byte is the second one.
    aiff_stereo[21] = 2;
    Bytes with_list = wave;
    // A chunk of 12 bytes: the id, a little-endian length of 4 and four bytes of content. The
    // array also has a terminating zero, which the insert leaves out.
    const char list[] = "LIST\4\0\0\0INFO";
    with_list.insert(with_list.end(), list, list + 12);
    // The RIFF size must cover the new chunk. It was 36 + 100 = 136, so adding 12 gives 148, which
    // still fits in the low byte without a carry.
    with_list[4] += 12;
    // The header still claims 100 data bytes while only 90 are left.
    Bytes truncated(wave.begin(), wave.end() - 10);
    run("sox -n -r 16000 -c 1 -b 16 '" + path("sox.aiff") + "' synth 0.01 sine 440 2>/dev/null");
    Bytes sox_aiff = read_file(path("sox.aiff"));
    // If sox were missing, this file would be empty and refused for that reason, and the case
    // would no longer test a file with an extra chunk.
    ASSERT_FALSE(sox_aiff.empty());

    struct Case {
        const char *name;
        Bytes file;
        bool aiff;
        const char *message;  // expected output, or NULL for any
    };
    // Byte 34 of the wave is its sample width. In the AIFF, byte 25 is the low byte of the frame
    // count and byte 27 that of the width. The 100 data bytes agree with 25 stereo frames or 100
    // frames of 8 bits, but not with 49 mono frames.
    std::vector<Case> cases = {
        {"stereo", stereo, false, "Can only append to 1 channel waves."},
        {"rate", read_file(path("w8k.wav")), false, "Sample rates differ file: 8000 buffer 16000\n"},
        {"8bit", with_u16le(wave, 34, 8), false, "Can only append to 16 bit waves.\n"},
        {"alaw", read_file(path("alaw.wav")), false, NULL},
        {"list", with_list, false, NULL},
        {"truncated", truncated, false, NULL},
        {"aiff as wave", aiff, false, NULL},
        {"empty", Bytes(), false, NULL},
        {"short", Bytes(wave.begin(), wave.begin() + 30), false, NULL},
        {"aiff stereo", aiff_stereo, true, "Can only append to 1 channel waves."},
        {"aiff rate", read_file(path("a8k.aiff")), true, "Sample rates differ file: 8000 buffer 16000\n"},
        {"aiff 8bit", [&] { Bytes b = aiff; b[27] = 8; return b; }(), true, "Can only append to 16 bit waves.\n"},
        // Consistent stereo and 8-bit files of the same size: their own messages.
        {"aiff stereo frames", [&] { Bytes b = aiff; b[21] = 2; b[25] = 25; return b; }(), true,
         "Can only append to 1 channel waves."},
        {"aiff 8bit frames", [&] { Bytes b = aiff; b[27] = 8; b[25] = 100; return b; }(), true,
         "Can only append to 16 bit waves.\n"},
        {"aiff frames disagree", [&] { Bytes b = aiff; b[25] = 49; return b; }(), true, NULL},
        {"aiff comment chunk", sox_aiff, true, NULL},
        {"wave as aiff", wave, true, NULL},
        {"aiff truncated", Bytes(aiff.begin(), aiff.end() - 3), true, NULL},
        {"aiff empty", Bytes(), true, NULL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = path("target");
        write_file(p, c.file);
        // Counted right before the call and compared after it, so a refusal that forgets to close
        // the file is caught in the case that caused it.
        int fds = open_fds();
        testing::internal::CaptureStdout();
        int32_t rc = c.aiff ? KLMR_aiff_append(buf16k.get(), p.c_str())
                            : KLMR_riff_append(buf16k.get(), p.c_str());
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(read_file(p), c.file);
        EXPECT_EQ(open_fds(), fds);
        if (c.message)
            EXPECT_EQ(out, c.message);
        else
            EXPECT_FALSE(out.empty());
    }
}

// ---------------------------------------------------------------- transcriptions

AbufPtr transcribed() {
    // 8000 samples at 16000 Hz last 0.5 seconds, which is also where the last entries end. The
    // number after each name is its length in characters. Types 0, 1 and 2 end up in the .lab,
    // .wrd and .mrk files, while the entry of type 3 appears in none of them.
    AbufPtr ab = make(16000, noise(8000, 3));
    KLMR_abuf_trans_append(ab.get(), "start", 5, 2, 0.0f, 0.0f, 0.0f);
    KLMR_abuf_trans_append(ab.get(), "sil", 3, 0, 0.0f, 0.1f, 0.05f);
    KLMR_abuf_trans_append(ab.get(), "hello12", 7, 1, 0.1f, 0.5f, 0.3f);
    KLMR_abuf_trans_append(ab.get(), "hh12", 4, 0, 0.1f, 0.3f, 0.2f);
    KLMR_abuf_trans_append(ab.get(), "mid", 3, 2, 0.3f, 0.3f, 0.3f);
    KLMR_abuf_trans_append(ab.get(), "ax 1", 4, 0, 0.3f, 0.5f, 0.4f);
    KLMR_abuf_trans_append(ab.get(), "other", 5, 3, 0.3f, 0.5f, 0.4f);
    return ab;
}

TEST_F(WaveIO, SaveTransWritesFourFiles) {
    AbufPtr ab = transcribed();
    std::string p = path("utt.wav");
    ASSERT_EQ(KLMR_riff_save_trans(ab.get(), p.c_str()), 1);
    // Phone names are cut before the first digit or space, so hh12 is written as hh and "ax 1" as
    // ax. The word hello12 keeps its digits.
    EXPECT_EQ(text_of(path("utt.lab")), "0.000 0.100 sil\n0.100 0.300 hh\n0.300 0.500 ax\n");
    EXPECT_EQ(text_of(path("utt.wrd")), "0.100 0.500 hello12\n");
    EXPECT_EQ(text_of(path("utt.mrk")), "0.000 0.000 start\n0.300 0.300 mid\n");
    EXPECT_EQ(sox_samples(p), wav_of(ab.get()));

    struct Refusal {
        const char *path;
        const char *message;
    };
    const Refusal refusals[] = {
        {"utt.WAV", "Filename must end with a wav extension\n"},
        {".wav", "Filename must end with a wav extension\n"},
        {"a.wa", "Filename must end with a wav extension\n"},
        {"no/dir/x.wav", "Unable to save transcription files\n"},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.path);
        // ".wav" is passed without the directory, because the case is a name that has nothing
        // ahead of its extension.
        std::string full = r.path[0] == '.' ? r.path : path(r.path);
        testing::internal::CaptureStdout();
        EXPECT_EQ(KLMR_riff_save_trans(ab.get(), full.c_str()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.message);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(KLMR_riff_save_trans(NULL, p.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Wav is NULL\n");

    // The wave itself cannot be written (its path is a directory): failure,
    // and every file opened on the way is closed again.
    ASSERT_EQ(mkdir(path("dirwav.wav").c_str(), 0755), 0);
    int fds = open_fds();
    testing::internal::CaptureStdout();
    EXPECT_EQ(KLMR_riff_save_trans(ab.get(), path("dirwav.wav").c_str()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(open_fds(), fds);
}

// Label files keep "." as the decimal point under a comma-decimal
// LC_NUMERIC, and read back to the same times.
TEST_F(WaveIO, SaveTransIgnoresTheProcessLocale) {
    // The object has to live for the whole test, as both the writing and the reading are meant to
    // run under the comma locale.
    CommaDecimalLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale can be made here";
    AbufPtr ab = transcribed();
    std::string p = path("loc.wav");
    ASSERT_EQ(KLMR_riff_save_trans(ab.get(), p.c_str()), 1);
    EXPECT_EQ(text_of(path("loc.lab")), "0.000 0.100 sil\n0.100 0.300 hh\n0.300 0.500 ax\n");
    EXPECT_EQ(text_of(path("loc.wrd")), "0.100 0.500 hello12\n");
    EXPECT_EQ(text_of(path("loc.mrk")), "0.000 0.000 start\n0.300 0.300 mid\n");
    AbufPtr back(KLMR_abuf_new(16000));
    ASSERT_EQ(KLMR_abuf_load_trans(back.get(), path("loc.lab").c_str()), 1);
    ASSERT_EQ(back->trans_sz, 3);
    EXPECT_FLOAT_EQ(back->trans[1].start, 0.1f);
    EXPECT_FLOAT_EQ(back->trans[2].end, 0.5f);
    // Only the thread's own locale was switched for the writing.
    char probe[16];
    snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");
}

// Checks the return value together with the entries kept. A line that cannot be parsed gives 0,
// but the entries read before it stay in the buffer.
TEST_F(WaveIO, LoadTransFile) {
    struct Case {
        const char *text;
        int32_t result;
        std::vector<std::tuple<std::string, float, float>> entries;  // full name, start, end
    };
    // Times are cut to three decimals and not rounded: 1.23456 becomes 1.234 and 2.0009 becomes
    // 2.0. Blank lines are skipped, the last line needs no newline, and a line with two times but
    // no name gives an empty name. A single time is an error.
    const std::vector<Case> cases = {
        {"0.125 0.250 a\n", 1, {{"a", 0.125f, 0.25f}}},
        {"", 1, {}},
        {"\n  \n", 1, {}},
        {"1.23456 2.0009 bb12\n\n   3 4 c", 1, {{"bb12", 1.234f, 2.0f}, {"c", 3.0f, 4.0f}}},
        {"0.1 0.2 a\nx y z\n0.3 0.4 b\n", 0, {{"a", 0.1f, 0.2f}}},
        {"0.1 0.2\n0.3 0.4 b\n", 1, {{"", 0.1f, 0.2f}, {"b", 0.3f, 0.4f}}},
        {"0.5\n", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string p = path("t.lab");
        write_file(p, Bytes(c.text, c.text + strlen(c.text)));
        AbufPtr ab(KLMR_abuf_new(16000));
        EXPECT_EQ(KLMR_abuf_load_trans(ab.get(), p.c_str()), c.result);
        ASSERT_EQ(ab->trans_sz, (int32_t)c.entries.size());
        for (size_t i = 0; i < c.entries.size(); i++) {
            const KLMR_abuf_trans *e = &ab->trans[i];
            EXPECT_EQ(e->type, 0);
            // fullname is only used where it is set; otherwise name already holds the complete
            // text.
            EXPECT_EQ(e->fullname ? e->fullname : e->name, std::get<0>(c.entries[i]));
            EXPECT_FLOAT_EQ(e->start, std::get<1>(c.entries[i]));
            EXPECT_FLOAT_EQ(e->end, std::get<2>(c.entries[i]));
            // A label file stores no mid time, so the loader puts it halfway: 0.125 to 0.25 gives
            // 0.1875.
            EXPECT_FLOAT_EQ(e->dspreq->mid, (e->start + e->end) / 2);
        }
    }
    AbufPtr ab(KLMR_abuf_new(16000));
    EXPECT_EQ(KLMR_abuf_load_trans(ab.get(), path("missing.lab").c_str()), 0);
    EXPECT_EQ(KLMR_abuf_load_trans(NULL, path("t.lab").c_str()), 0);
}

TEST_F(WaveIO, LoadTransMergesThreeFiles) {
    // 9600 samples are 0.6 seconds, the same as the end of the last phone. The word at 0.7 and the
    // mark at 0.9 lie beyond it and must not appear in the result.
    AbufPtr ab = make(16000, noise(9600, 4));
    std::string w = path("m.wav");
    ASSERT_EQ(KLMR_riff_save(ab.get(), w.c_str()), 1);
    auto put = [&](const char *name, const char *text) {
        write_file(path(name), Bytes(text, text + strlen(text)));
        return path(name);
    };
    std::string lab = put("m.lab", "0.000 0.100 sil\n0.100 0.300 hh12\n0.300 0.500 ax\n0.500 0.600 sil\n");
    std::string wrd = put("m.wrd", "0.100 0.500 hello12\n0.700 0.800 never\n");
    std::string mrk = put("m.mrk",
                          "0.000 0.000 start\n0.000 0.000 s2\n0.300 0.300 mid\n0.600 0.600 end\n"
                          "0.900 0.900 lost\n");
    AbufPtr got(KLMR_riff_load_trans(w.c_str(), lab.c_str(), wrd.c_str(), mrk.c_str()));
    ASSERT_TRUE(got);
    EXPECT_EQ(wav_of(got.get()), wav_of(ab.get()));
    // At a shared start time marks come first, then the word, then the phone. Marks with equal
    // times keep their file order, and the one at 0.6 follows the last phone because no phone
    // starts there.
    const std::vector<std::pair<std::string, int>> expect = {
        {"start", 2}, {"s2", 2}, {"sil", 0}, {"hello12", 1}, {"hh", 0},
        {"mid", 2},   {"ax", 0}, {"sil", 0}, {"end", 2}};
    ASSERT_EQ(got->trans_sz, (int32_t)expect.size());
    for (size_t i = 0; i < expect.size(); i++) {
        EXPECT_EQ(got->trans[i].name, expect[i].first) << i;
        EXPECT_EQ(got->trans[i].type, expect[i].second) << i;
    }
    EXPECT_STREQ(got->trans[4].fullname, "hh12");
    EXPECT_FLOAT_EQ(got->trans[4].start, 0.1f);
    EXPECT_FLOAT_EQ(got->trans[4].end, 0.3f);
    // The merged load leaves mid at 0, whereas KLMR_abuf_load_trans sets it to the midpoint.
    EXPECT_EQ(got->trans[4].dspreq->mid, 0.0f);

    // Without phones the wave comes back as loaded; without a wave, NULL.
    AbufPtr bare(KLMR_riff_load_trans(w.c_str(), path("none.lab").c_str(), wrd.c_str(), mrk.c_str()));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->trans_sz, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(KLMR_riff_load_trans(path("none.wav").c_str(), lab.c_str(), wrd.c_str(), mrk.c_str()),
              nullptr);
    testing::internal::GetCapturedStdout();
    // The word and mark files are optional, and NULL for both leaves just the four phones.
    AbufPtr round(KLMR_riff_load_trans(w.c_str(), lab.c_str(), NULL, NULL));
    ASSERT_TRUE(round);
    EXPECT_EQ(round->trans_sz, 4);
}

// ---------------------------------------------------------------- loading

TEST_F(WaveIO, LoadStereoSidesAndMix) {
    AbufPtr l = make(16000, {32767, -32768, 1, -1, 3}), r = make(16000, {32767, -32768, -2, 2, 0});
    std::string p = path("st.wav");
    ASSERT_EQ(KLMR_riff_save_stereo(l.get(), r.get(), p.c_str()), 1);
    AbufPtr mix(KLMR_riff_load(p.c_str()));
    ASSERT_TRUE(mix);
    // The mix is half the sum of both sides. 32767 + 32767 does not fit 16 bits, so the sum must
    // be wider, and halves drop toward zero: (1 - 2) / 2 is 0 and (3 + 0) / 2 is 1.
    EXPECT_EQ(wav_of(mix.get()), (Samples{32767, -32768, 0, 0, 1}));
    AbufPtr left(KLMR_riff_load_left(p.c_str())), right(KLMR_riff_load_right(p.c_str()));
    EXPECT_EQ(wav_of(left.get()), wav_of(l.get()));
    EXPECT_EQ(wav_of(right.get()), wav_of(r.get()));
    EXPECT_EQ(left->srate, 16000);
    KLMR_abuf *a = NULL, *b = NULL;
    // The last argument asks for a mix, but with both sides requested each still gets its own
    // channel.
    ASSERT_EQ(KLMR_riff_load_stereo(p.c_str(), &a, &b, 1), 1);
    EXPECT_EQ(wav_of(a), wav_of(l.get()));
    EXPECT_EQ(wav_of(b), wav_of(r.get()));
    KLMR_abuf_delete(a);
    KLMR_abuf_delete(b);
    // A right buffer alone receives the right channel, with or without mix.
    ASSERT_EQ(KLMR_riff_load_stereo(p.c_str(), NULL, &b, 1), 1);
    EXPECT_EQ(wav_of(b), wav_of(r.get()));
    KLMR_abuf_delete(b);

    // A mono file fills whichever sides are asked for.
    std::string m = path("mono.wav");
    KLMR_riff_save(l.get(), m.c_str());
    // Both pointers still refer to buffers already deleted, so they are cleared before being
    // handed in again.
    a = b = NULL;
    // The two sides come back as separate buffers with equal samples, and each is deleted on its
    // own.
    ASSERT_EQ(KLMR_riff_load_stereo(m.c_str(), &a, &b, 0), 1);
    EXPECT_EQ(wav_of(a), wav_of(l.get()));
    EXPECT_EQ(wav_of(b), wav_of(l.get()));
    KLMR_abuf_delete(a);
    KLMR_abuf_delete(b);
    testing::internal::CaptureStdout();
    // Asking for neither side is refused with the same message as a file that cannot be opened.
    EXPECT_EQ(KLMR_riff_load_stereo(m.c_str(), NULL, NULL, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not open file : " + m);
}

TEST_F(WaveIO, FilesWrittenBySoxLoad) {
    std::string m = path("sm.wav"), s = path("ss.wav");
    run("sox -n -r 11025 -c 1 -b 16 '" + m + "' synth 0.2 sine 440 vol 0.9 2>/dev/null");
    run("sox -n -r 11025 -c 2 -b 16 '" + s + "' synth 0.2 sine 440 sine 313 vol 0.9 2>/dev/null");
    Samples ms = sox_samples(m), ss = sox_samples(s);
    // 0.2 seconds at 11025 Hz are 2205 frames, and the stereo file has two values for each. The
    // fixed loop bound below depends on these sizes.
    ASSERT_EQ(ms.size(), 2205u);
    ASSERT_EQ(ss.size(), 4410u);
    AbufPtr mono(KLMR_riff_load(m.c_str()));
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->srate, 11025);
    EXPECT_EQ(wav_of(mono.get()), ms);
    AbufPtr l(KLMR_riff_load_left(s.c_str())), r(KLMR_riff_load_right(s.c_str())), mix(KLMR_riff_load(s.c_str()));
    ASSERT_TRUE(l && r && mix);
    ASSERT_EQ(l->wav_sz, 2205);
    for (int i = 0; i < 2205; i++) {
        ASSERT_EQ(l->wav[i], ss[2 * i]);
        ASSERT_EQ(r->wav[i], ss[2 * i + 1]);
        // The sum is formed as int, and the division drops halves toward zero, as the loader's mix
        // must do.
        ASSERT_EQ(mix->wav[i], (ss[2 * i] + ss[2 * i + 1]) / 2);
    }
}

TEST_F(WaveIO, LoadRefusesBadHeaders) {
    AbufPtr base = make(16000, noise(20, 11));
    KLUX_fixedbuf *fb = KLMR_riff_buffer(base.get());
    Bytes wave(fb->data, fb->data + fb->len);
    KLUX_fixedbuf_delete(fb);
    // Writes a little-endian 32-bit value into a copy of the image; at offset 40 that is the data
    // length.
    auto set32 = [](Bytes b, size_t off, uint32_t v) {
        for (int i = 0; i < 4; i++) b[off + i] = (unsigned char)(v >> (8 * i));
        return b;
    };
    // In message, NULL means the output is not checked, while an empty string demands that nothing
    // is printed.
    struct Case {
        const char *name;
        Bytes file;
        int frames;  // -1: refused
        const char *message;
    };
    // The intact file has 20 samples in 40 bytes. A length of 0xFFFFFFF0 is -16 when signed and is
    // refused, but one that is too large is limited to the samples present. A length of 7 gives 3
    // samples and drops the odd byte. Marked as stereo, the 40 bytes are 10 frames.
    const std::vector<Case> cases = {
        {"channels 0", with_u16le(wave, 22, 0), -1, "Can only load mono or stereo channel waves."},
        {"channels 3", with_u16le(wave, 22, 3), -1, "Can only load mono or stereo channel waves."},
        {"8 bits", with_u16le(wave, 34, 8), -1, "Can only load 16 bit waves."},
        {"negative data", set32(wave, 40, 0xFFFFFFF0u), -1, NULL},
        {"huge data", set32(wave, 40, 0x7FFFFFFFu), 20, NULL},
        {"short data", set32(wave, 40, 10), 5, ""},
        {"odd data", set32(wave, 40, 7), 3, ""},
        {"header only", Bytes(wave.begin(), wave.begin() + 44), 0, NULL},
        {"too short", Bytes(wave.begin(), wave.begin() + 43), -1, NULL},
        {"stereo odd", with_u16le(wave, 22, 2), 10, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = path("bad.wav");
        write_file(p, c.file);
        int fds = open_fds();
        testing::internal::CaptureStdout();
        AbufPtr ab(KLMR_riff_load(p.c_str()));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(open_fds(), fds);
        if (c.frames < 0) {
            EXPECT_EQ(ab, nullptr);
        } else {
            ASSERT_TRUE(ab);
            EXPECT_EQ(ab->wav_sz, c.frames);
        }
        if (c.message) { EXPECT_EQ(out, c.message); }
    }
}

// Every truncation and a set of random corruptions of valid files: loads
// and appends stay within the data and report sensibly.
TEST_F(WaveIO, TruncatedAndCorruptedFiles) {
    AbufPtr base = make(16000, noise(64, 12));
    KLUX_fixedbuf *fb = KLMR_riff_buffer_stereo(base.get(), base.get());
    Bytes wave(fb->data, fb->data + fb->len);
    KLUX_fixedbuf_delete(fb);
    KLMR_aiff_save(base.get(), path("src.aiff").c_str());
    Bytes aiff = read_file(path("src.aiff"));
    AbufPtr small = make(16000, {1, 2, 3});
    std::string p = path("damaged");
    testing::internal::CaptureStdout();
    for (size_t len = 0; len < wave.size(); len++) {
        Bytes cut(wave.begin(), wave.begin() + len);
        write_file(p, cut);
        AbufPtr ab(KLMR_riff_load(p.c_str()));
        if (len < 44) {
            EXPECT_EQ(ab, nullptr) << len;
        } else {
            ASSERT_TRUE(ab) << len;
            // Only whole stereo frames count: a cut at 51 bytes leaves 7 bytes of data and so one
            // frame.
            EXPECT_EQ(ab->wav_sz, (int32_t)((len - 44) / 4)) << len;
            // Both channels hold the same samples, so their mix equals the original and can be
            // compared directly.
            for (int32_t i = 0; i < ab->wav_sz; i++) ASSERT_EQ(ab->wav[i], base->wav[i]);
        }
        // The append must fail at each length, either for the damage or because the file is
        // stereo, and must not write anything before it finds out.
        EXPECT_EQ(KLMR_riff_append(small.get(), p.c_str()), 0);
        EXPECT_EQ(read_file(p), cut);
    }
    for (size_t len = 0; len < aiff.size(); len++) {
        Bytes cut(aiff.begin(), aiff.begin() + len);
        write_file(p, cut);
        EXPECT_EQ(KLMR_aiff_append(small.get(), p.c_str()), 0) << len;
        EXPECT_EQ(read_file(p), cut);
    }
    // The fixed seed makes the 400 damaged files the same on every run, so a failure can be
    // repeated. The shift drops the weak low bits of the generator.
    uint32_t seed = 77;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int iter = 0; iter < 400; iter++) {
        const Bytes &src = iter % 2 ? aiff : wave;
        Bytes b = src;
        int flips = 1 + rnd() % 4;
        // Overwrites one to four bytes, all within the first 58. That covers the 44-byte wave
        // header and the 54-byte AIFF header, where damage affects the parsing most.
        for (int k = 0; k < flips; k++) b[rnd() % 58 % b.size()] = (unsigned char)rnd();
        write_file(p, b);
        // Both start as NULL because the deletes below run even when the load failed and set
        // nothing.
        KLMR_abuf *l = NULL, *r = NULL;
        if (KLMR_riff_load_stereo(p.c_str(), &l, &r, 0)) {
            // A stereo frame takes four bytes, so more frames than a quarter of the file length
            // would mean samples that are not in the file.
            EXPECT_LE((int64_t)l->wav_sz * 4, (int64_t)b.size());
            EXPECT_EQ(l->wav_sz, r->wav_sz);
        }
        KLMR_abuf_delete(l);
        KLMR_abuf_delete(r);
        int32_t rc = iter % 2 ? KLMR_aiff_append(small.get(), p.c_str())
                              : KLMR_riff_append(small.get(), p.c_str());
        // Some changes leave a file that can still be appended to, for example when only sample
        // bytes were hit. Only a refused append has to leave the bytes as they were.
        if (!rc) { EXPECT_EQ(read_file(p), b); }
    }
    testing::internal::GetCapturedStdout();
}

}  // namespace
