/* The scripting binding "tessaline": the records a script needs around
 * the synthesis calls of _tessaline_pmod, made and freed through the
 * engine's own functions.
 *
 * - Voices (KLMR_voice_new_const from the bytes of a voice image,
 *   KLMR_voice_new_empty), utterances (KLMR_spurt_new), lexicon and
 *   letter-to-sound search records, audio buffers: each returned object
 *   owns its record and frees it with the engine's _delete function when
 *   the last reference goes.  There are no explicit delete calls, so no
 *   object can outlive its record.
 * - An utterance keeps its voice alive: the binding holds a reference to
 *   the voice object for as long as the utterance record exists (also when
 *   a script holds only the utterance's "this"), so objects may be dropped
 *   in any order.
 * - Records are opaque: no field is wrapped, so a script cannot set sizes
 *   or pointers.  Texts and samples come back as copies (str, bytes,
 *   memoryview), never as views into a record that may grow or be freed.
 *
 * Built like _tessaline_pmod (no -builtin, no -threads, no type-table
 * name) so that both share one type table and accept each other's objects. */
%module tessaline

%{
#include <string.h>

#include "pmod/KLMRPMOD_app.h"
#include "src/audio/audmgr.h"
#include "src/search/lattice.h"
#include "src/audio/abuf.h"
#include "src/audio/waveio.h"
#include "src/front/lexicon.h"
#include "src/pmdreq/pmdmgr.h"
#include "src/front/lts_search.h"
#include "src/synth/spurt_synth.h"
#include "src/utt/KLMR_buf.h"
#include "src/utt/spurt.h"
#include "src/voice/voice.h"
#include "src/voice/voice_image.h"

/* The voice objects the live utterances hold, keyed by utterance address.
 * The reference goes when the utterance record is freed. */
static PyObject *_tessaline_voices = NULL;

static void _tessaline_hold_voice(void *spurt, PyObject *voice)
{
  if (spurt == NULL || voice == NULL)
    return;
  if (_tessaline_voices == NULL && (_tessaline_voices = PyDict_New()) == NULL) {
    PyErr_Clear();
    return;
  }
  PyObject *key = PyLong_FromVoidPtr(spurt);
  if (key == NULL || PyDict_SetItem(_tessaline_voices, key, voice) != 0)
    PyErr_Clear();
  Py_XDECREF(key);
}

/* Drops the reference held for spurt, preserving any pending exception. */
static void _tessaline_release_voice(void *spurt)
{
  if (_tessaline_voices == NULL || spurt == NULL)
    return;
  PyObject *type, *value, *trace;
  PyErr_Fetch(&type, &value, &trace);
  PyObject *key = PyLong_FromVoidPtr(spurt);
  if (key != NULL && PyDict_Contains(_tessaline_voices, key) == 1)
    PyDict_DelItem(_tessaline_voices, key);
  Py_XDECREF(key);
  PyErr_Clear();
  PyErr_Restore(type, value, trace);
}

/* The text of a log buffer as str (undecodable bytes kept as surrogates). */
static PyObject *_tessaline_buf_text(const KLMR_buf *b)
{
  const char *text = KLMR_buf_get(b);
  return PyUnicode_DecodeUTF8(text, (Py_ssize_t)strlen(text), "surrogateescape");
}
%}

%include "pmod/char_arg.i"
%include "python/tessaline_typemaps.i"

/* ------------------------------------------------------------ records */
%nodefaultctor;
%nodefaultdtor;

typedef struct KLMR_voice {} KLMR_voice;
typedef struct KLMR_spurt {} KLMR_spurt;
typedef struct KLMR_lexicon_search {} KLMR_lexicon_search;
typedef struct KLMR_lts_search {} KLMR_lts_search;
typedef struct KLMR_abuf {} KLMR_abuf;

%extend KLMR_voice { ~KLMR_voice() { KLMR_voice_delete($self); } }
%extend KLMR_spurt {
  ~KLMR_spurt() {
    KLMR_spurt_delete($self);
    _tessaline_release_voice($self);
  }
}
%extend KLMR_lexicon_search { ~KLMR_lexicon_search() { KLMR_lexicon_search_delete($self); } }
%extend KLMR_lts_search { ~KLMR_lts_search() { KLMR_lts_search_delete($self); } }
%extend KLMR_abuf { ~KLMR_abuf() { KLMR_abuf_delete($self); } }

/* ------------------------------------------------------------ voices */
%feature("docstring") KLMR_voice_new_const
"KLMR_voice_new_const(image) -> KLMR_voice: loads a voice from a copy of the
bytes of a whole voice image (header and data); see KLMR_voice_error for
the loader's messages";
%newobject KLMR_voice_new_const;
KLMR_voice *KLMR_voice_new_const(void *image, int32_t size);

%feature("docstring") KLMR_voice_new_empty "KLMR_voice_new_empty() -> KLMR_voice: an empty voice";
%newobject KLMR_voice_new_empty;
KLMR_voice *KLMR_voice_new_empty(void);

%feature("docstring") KLMR_voice_error "KLMR_voice_error(voice) -> str: the voice's error log";
KLMR_buf *KLMR_voice_error(const KLMR_voice *v);
int KLMR_voice_type(const KLMR_voice *v);
int KLMR_voice_unittype(const KLMR_voice *v);
int KLMR_voice_no_rphones(const KLMR_voice *v);

/* ------------------------------------------------------------ utterances */
%feature("docstring") KLMR_spurt_new
"KLMR_spurt_new(voice) -> KLMR_spurt: a new utterance for voice, which it
keeps alive";
%newobject KLMR_spurt_new;
KLMR_spurt *KLMR_spurt_new(KLMR_voice *new_voice);

%feature("docstring") KLMR_spurt_reset_voice
"KLMR_spurt_reset_voice(spurt, voice) -> int: moves the utterance to voice
(0 when nothing changed, else 1); the utterance then keeps voice alive";
int KLMR_spurt_reset_voice(KLMR_spurt *spurt, KLMR_voice *reset_voice);

%feature("docstring") KLMR_spurt_error "KLMR_spurt_error(spurt) -> str: the utterance's error log";
KLMR_buf *KLMR_spurt_error(KLMR_spurt *spurt);
%feature("docstring") KLMR_spurt_info "KLMR_spurt_info(spurt) -> str: the utterance's info log";
KLMR_buf *KLMR_spurt_info(KLMR_spurt *spurt);
int KLMR_spurt_error_type(KLMR_spurt *spurt);
int KLMR_spurt_status(KLMR_spurt *spurt);
int KLMR_spurt_no_words(KLMR_spurt *spurt);
int KLMR_spurt_no_phones(KLMR_spurt *spurt);
int KLMR_spurt_no_units(KLMR_spurt *spurt);

%feature("docstring") KLMR_spurt_synth
"KLMR_spurt_synth(spurtxml, spurt, lxsrch, ltssrch, abuf) -> int: the engine's
synthesis without prosody modification; appends to abuf and returns the
utterance's error type";
int KLMR_spurt_synth(const char *spurtxml, KLMR_spurt *spurt, KLMR_lexicon_search *lxsrch,
                     KLMR_lts_search *ltssrch, KLMR_abuf *abuf);

/* ------------------------------------------------------------ search records */
%newobject KLMR_lexicon_search_new;
KLMR_lexicon_search *KLMR_lexicon_search_new(void);
%feature("docstring") KLMR_lts_search_new
"KLMR_lts_search_new(trace) -> KLMR_lts_search: trace non-zero keeps a trace";
%newobject KLMR_lts_search_new;
KLMR_lts_search *KLMR_lts_search_new(int trace);

/* ------------------------------------------------------------ audio buffers */
%feature("docstring") KLMR_abuf_new "KLMR_abuf_new(srate) -> KLMR_abuf: an empty buffer";
%newobject KLMR_abuf_new;
KLMR_abuf *KLMR_abuf_new(int32_t srate);
%feature("docstring") KLMR_abuf_new_pythonstr
"KLMR_abuf_new_pythonstr(samples, srate) -> KLMR_abuf: a buffer holding a copy
of the 16-bit native-order samples in a bytes-like object";
%newobject KLMR_abuf_new_pythonstr;
KLMR_abuf *KLMR_abuf_new_pythonstr(const char *bytes, int32_t nbytes, int32_t srate);
%feature("docstring") KLMR_abuf_copy "KLMR_abuf_copy(abuf) -> KLMR_abuf: a copy";
%newobject KLMR_abuf_copy;
KLMR_abuf *KLMR_abuf_copy(const KLMR_abuf *src);
void KLMR_abuf_clear(KLMR_abuf *abuf);
%feature("docstring") KLMR_abuf_trans_append
"KLMR_abuf_trans_append(abuf, name, len, type, start, end, mid) -> int: appends a
transcription entry (len bytes of name; type 0 phone, 1 word, 2 mark; times
in seconds); returns the name's length, 0 when refused";
int32_t KLMR_abuf_trans_append(KLMR_abuf *abuf, const char *name, int32_t len,
                               int32_t type, float start, float end, float mid);

int32_t KLMR_abuf_wav_sz(const KLMR_abuf *abuf);
int16_t KLMR_abuf_wav(const KLMR_abuf *abuf, int32_t i);
int32_t KLMR_abuf_wav_srate(const KLMR_abuf *abuf);
int32_t KLMR_abuf_wav_done(const KLMR_abuf *abuf);
int32_t KLMR_abuf_trans_sz(const KLMR_abuf *abuf);

%feature("docstring") KLMR_abuf_wav_data
"KLMR_abuf_wav_data(abuf) -> memoryview: a copy of the samples as a read-only
buffer of 16-bit ints (format 'h'); numpy.asarray() wraps it, bytes() or
.tobytes() gives the bytes";
int16_t *KLMR_abuf_wav_data(const KLMR_abuf *abuf);

%feature("docstring") KLMR_abuf_get_trans
"KLMR_abuf_get_trans(abuf, i) -> (name, type, start, end) or None: entry i of
the transcription (type 0 phone, 1 word, 2 mark; times in seconds)";
KLMR_abuf_trans *KLMR_abuf_get_trans(const KLMR_abuf *abuf, int32_t i);

/* ------------------------------------------------------------ files */
%feature("docstring") KLMR_riff_save "KLMR_riff_save(abuf, path) -> int: writes a WAVE file (1 written)";
int32_t KLMR_riff_save(const KLMR_abuf *abuf, const char *path);
%feature("docstring") KLMR_riff_save_trans
"KLMR_riff_save_trans(abuf, path) -> int: writes path (ending in \".wav\") and its
\".lab\", \".wrd\" and \".mrk\" transcription files";
int32_t KLMR_riff_save_trans(const KLMR_abuf *abuf, const char *path);
%feature("docstring") KLMR_riff_load "KLMR_riff_load(path) -> KLMR_abuf: a mono buffer from a WAVE file, or None";
%newobject KLMR_riff_load;
KLMR_abuf *KLMR_riff_load(const char *path);
%feature("docstring") KLMR_riff_load_trans
"KLMR_riff_load_trans(wav, lab, wrd, mrk) -> KLMR_abuf: the WAVE file with the
phones, words and marks of its transcription files (None for a file not
read), or None";
%newobject KLMR_riff_load_trans;
KLMR_abuf *KLMR_riff_load_trans(const char *wav, const char *lab, const char *wrd,
                                const char *mrk);

/* ------------------------------------------------------------ modification requests */
%feature("docstring") KLMR_pmdmgr_set_sigtags
"KLMR_pmdmgr_set_sigtags(spurt) -> int: reads the utterance's \"sig\" elements
(1, or 0 without a voice)";
int KLMR_pmdmgr_set_sigtags(KLMR_spurt *spurt);
%feature("docstring") KLMR_pmdmgr_set_requests_hts
"KLMR_pmdmgr_set_requests_hts(spurt, abuf) -> int: the modification requests of
all the utterance's phones, written to abuf's phone entries from its first
one on (1, or 0 without utterance or voice)";
int KLMR_pmdmgr_set_requests_hts(KLMR_spurt *spurt, KLMR_abuf *abuf);

/* ------------------------------------------------------------ control blocks */
/* The lattice search's and the audio joining's settings, read and set
 * field by field.  Each block lives inside its utterance (Viterbi control)
 * or voice (joining control); the object returned keeps that owner alive. */
typedef struct KLMR_vtbctrl {
  int32_t save_slots;
  int32_t pipe;
  int32_t pipe_offset;
  int32_t pipe_window;
  int32_t reserved;
  int32_t forbid_natural;
  char excluded[20];
  int32_t tij_bias;
  int32_t penalty;
} KLMR_vtbctrl;

typedef struct KLMR_dspctrl {
  int32_t join_mode;
  int32_t window;
  int32_t reserved;
  float max_stretch;
  float min_stretch;
  int32_t debug_print;
  int32_t dump;
  float overlap_time;
  float cc_range;
  int32_t concat_method;
} KLMR_dspctrl;

%feature("docstring") KLMR_ltcmgr_vtbctrl
"KLMR_ltcmgr_vtbctrl(spurt) -> KLMR_vtbctrl: the utterance's lattice-search
settings (None without a lattice)";
%pythonappend KLMR_ltcmgr_vtbctrl %{
    if val is not None:
        val._owner = spurt
%}
KLMR_vtbctrl *KLMR_ltcmgr_vtbctrl(KLMR_spurt *spurt);

%feature("docstring") KLMR_audmgr_dspctrl
"KLMR_audmgr_dspctrl(voice) -> KLMR_dspctrl: the voice's audio-joining
settings (None without an audio store)";
%pythonappend KLMR_audmgr_dspctrl %{
    if val is not None:
        val._owner = voice
%}
KLMR_dspctrl *KLMR_audmgr_dspctrl(KLMR_voice *voice);
