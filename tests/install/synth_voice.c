/* A C program built against the installed headers and library only:
 * synthesizes a sentence of the shared test voice and writes it as a WAVE
 * file with transcription.
 *
 *   synth_voice VOICE OUT.wav
 *
 * Prints "status S samples N" (the utterance's status after synthesis
 * and the buffer's sample count).  Exit status 0 when synthesis and
 * writing succeeded. */
#include <stdio.h>
#include <stdlib.h>

#include "src/audio/waveio.h"
#include "src/synth/spurt_synth.h"
#include "src/voice/voice_image.h"

static const char *const kXml = "<spurt >hola vera lon mano zeno wiru</spurt>";

/* The voice file as a loaded voice, or NULL with a message. */
static KLMR_voice *load_voice(const char *path)
{
  FILE *f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "synth_voice: %s cannot be read\n", path);
    return NULL;
  }
  long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
  uint8_t *image = size > 0 && size < INT32_MAX ? KLMR_voice_data_new((int32_t)size) : NULL;
  int ok = image && fseek(f, 0, SEEK_SET) == 0 && fread(image, 1, (size_t)size, f) == (size_t)size;
  fclose(f);
  if (!ok) {
    KLMR_voice_data_delete(image);
    fprintf(stderr, "synth_voice: %s cannot be read\n", path);
    return NULL;
  }
  KLMR_voice *v = KLMR_voice_new_const(image, (int32_t)size); /* owns image */
  if (v && v->error_flag) {
    fprintf(stderr, "synth_voice: %s did not load: %s", path, KLMR_buf_get(KLMR_voice_error(v)));
    KLMR_voice_delete(v);
    return NULL;
  }
  return v;
}

int main(int argc, char **argv)
{
  if (argc != 3) {
    fprintf(stderr, "usage: synth_voice VOICE OUT.wav\n");
    return 2;
  }
  KLMR_voice *voice = load_voice(argv[1]);
  if (!voice) return 1;
  KLMR_spurt *spurt = KLMR_spurt_new(voice);
  KLMR_lexicon_search *lx = KLMR_lexicon_search_new();
  KLMR_lts_search *lts = KLMR_lts_search_new(0);
  KLMR_abuf *abuf = KLMR_abuf_new(16000);
  int ok = spurt && lx && lts && abuf && KLMR_spurt_synth(kXml, spurt, lx, lts, abuf) == 0;
  if (ok) {
    printf("status %d samples %d\n", KLMR_spurt_status(spurt), (int)KLMR_abuf_wav_sz(abuf));
    ok = KLMR_riff_save_trans(abuf, argv[2]) != 0;
  }
  if (!ok) fprintf(stderr, "synth_voice: synthesis failed: %s", KLMR_buf_get(KLMR_spurt_error(spurt)));
  KLMR_abuf_delete(abuf);
  KLMR_lts_search_delete(lts);
  KLMR_lexicon_search_delete(lx);
  KLMR_spurt_delete(spurt);
  KLMR_voice_delete(voice);
  return ok ? 0 : 1;
}
