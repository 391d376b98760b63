/* Transcription of the utterance into an audio buffer as its audio is
 * appended: phone entries with their stress and syllable suffix, word
 * entries, the "mark" and "qvaudio" elements as mark entries, and "sil"
 * phone entries for the pauses around them; the silent utterance; and the
 * per-unit debugging dump into the directory "dump".
 *
 * Times are seconds from the buffer's start; a buffer of rate 0 has no
 * time (every duration it would give is 0). */
#ifndef TESSALINE_SRC_AUDIO_TRANS_MARKS_H
#define TESSALINE_SRC_AUDIO_TRANS_MARKS_H

#include <stdint.h>

#include "src/audio/abuf.h"
#include "src/utt/spurt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Appends the marks of one instance list at time t and fills the room
 * after t with "sil": kind 0 the instances before the first word (room:
 * the pre pause), kind 1 the pending instances at the end (room: the audio
 * after t), kind 2 those of word (room: the audio after t for the last
 * word, else 0).  A mark's "offset" (seconds) moves it later within the
 * room, never past its end. */
void KLMR_add_trans_mark_sil(KLMR_spurt *spurt, KLMR_abuf *abuf, int kind, int word, float t);
/* The last word entry's end := t; nothing without a word entry. */
void KLMR_add_word_end(KLMR_abuf *abuf, float t);
/* Renders an utterance without phones: the pre and post pause as zero
 * samples at the audio store's rate, with the leading marks in the first
 * and the pending marks in the second, each tiled with "sil"; the done
 * count moves to the end.  1, or 0 without voice, audio store or buffer. */
int KLMR_audmgr_silent_spurt(KLMR_spurt *spurt, KLMR_abuf *abuf);
/* Names (and offsets) of the named "mark" elements of one instance list
 * (kinds as above) as " name_offset ..." into text of size bytes (always
 * NUL-terminated for size > 0); returns text. */
char *KLMR_dump_trans_mark(KLMR_spurt *spurt, int kind, int word, char *text, int size);

#ifdef __cplusplus
}
#endif

/* ---- library-internal, for the audio step ---- */
#ifdef __cplusplus
/* End of the last phone entry in seconds, 0 when there is none. */
float _pre_phone_end(const KLMR_abuf *abuf);
/* Transcription for column j of a diphone voice, called after the column's
 * unit (cur_len samples, pad samples after it) was appended.  position: 0
 * first column, 2 last, 1 otherwise.  prev_half2 and cur_half1 are the
 * previous unit's second-half and the current unit's first-half durations
 * in seconds. */
void _add_trans(KLMR_spurt *spurt, KLMR_abuf *abuf, int j, int pad, int position, int cur_len,
                float prev_half2, float cur_half1);
/* The same for a half-phone voice: column j holds half (j - 1) mod 2 of
 * phone (j - 1) / 2; a phone entry is made at its second half. */
void _add_hptrans(KLMR_spurt *spurt, KLMR_abuf *abuf, int j, int position, int cur_len);
/* The dump of one unit rendered by the time-domain method: one line in
 * "dump/data.dat" and the decoded stretch dec saved as
 * "dump/<recording>_<start, 8 digits>.wav".  Positions are samples of the
 * recording (index = start - decode offset).  The recording name can never
 * lead the file out of "dump": every '/' and '\\' in it becomes '_'.
 * Without the directory: a message on standard output and nothing else. */
void _dump_unit(KLMR_spurt *spurt, int j, int rate, const KLMR_abuf *dec, const char *recording,
                int index, int start, int mid, int end, int pre_pm, int post_pm, int pad,
                int position, int join);
/* The file name of a dump of the recording at start: "dump/" + recording
 * with '/' and '\\' replaced + "_" + start (8 digits, '0'-filled) + ".wav". */
void _dump_wav_name(const char *recording, int start, char *out, int size);
#endif

#endif
