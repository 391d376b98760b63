/* Internals of the utterance shared between its source files and the
 * stages that edit the record directly (pronunciation grows the phone
 * array, the XML writer reads mark offsets).  C++ only; nothing here is
 * exported from the library. */
#ifndef TESSALINE_SRC_SPURT_PRIVATE_H
#define TESSALINE_SRC_SPURT_PRIVATE_H

#include "src/utt/spurt.h"

/* Grows the phone array by KLMR_SPURT_PHONE_STEP records (zeroed), updates
 * the unit capacity and re-makes the feature matrix for it.  1, or 0 when
 * memory runs out (the utterance is then unchanged). */
int _extend_phone_array(KLMR_spurt *spurt);

/* Unit count for n phones: k*n + 2 (k units per phone), n + 1 (diphone). */
int _spurt_units_for(const KLMR_spurt *spurt, int n);
/* Unit capacity for the current phone capacity. */
int _spurt_unit_cap(const KLMR_spurt *spurt);

/* Width of a feature row in int32 for the utterance's build flag, 0 when
 * the voice has no finalised feature model (no matrix then). */
int _spurt_fx_width(const KLMR_spurt *spurt);
/* Frees and re-makes the feature matrix for the current unit capacity and
 * voice (none without a finalised feature model).  The diagnostic array is
 * freed with it and, when with_diag is set and there is a matrix, re-made
 * cleared with one record per matrix cell.  1, or 0 when memory runs out. */
int _spurt_fx_remake(KLMR_spurt *spurt, int with_diag);

/* Name of an element / attribute id: ids of 0 or below from the
 * utterance's own dictionary, others from the voice's XDICT / ADICT. */
const char *_lookup_xml_name(const KLMR_spurt *spurt, int id);
const char *_lookup_xml_attrib(const KLMR_spurt *spurt, int id);
/* Text of a word id: ids of 1 or more from WDICT, others from the own
 * word dictionary. */
const char *_lookup_word(const KLMR_spurt *spurt, int id);

/* Mark offset (seconds) and name of tag instance `instance`: for an
 * element that is the voice's "mark", *name := its "name" value or NULL
 * and the result is its "offset" value (0 when absent); otherwise *name :=
 * NULL and the result is 0. */
float _bmoffset_name(const KLMR_spurt *spurt, int instance, const char **name);

/* Tokenizer handlers (user pointer = the utterance). */
void _charHandler(void *user, const char *text, int len);
void _startElement(void *user, const char *name, const char **attrs);
void _endElement(void *user, const char *name);

#endif
