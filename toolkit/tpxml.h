/* Streaming XML tokenizer with a callback interface.
 *
 * Tokens are recognised by trying an ordered list of anchored regular
 * expressions (PCRE2, UTF-8 mode) at the current position; the first that
 * matches decides the token.  The tokenizer checks no well-formedness,
 * decodes no entities and builds no tree: text that no pattern recognises as
 * markup reaches the character-data handler.
 *
 * Handlers receive the user pointer first; every handler may be NULL (the
 * event is then dropped).  Strings handed to handlers are valid only for the
 * duration of the call; character data is not NUL-terminated.
 */
#ifndef TESSALINE_TOOLKIT_TPXML_H
#define TESSALINE_TOOLKIT_TPXML_H

#include <stdint.h>

#include "toolkit/dystr.h"
#include "toolkit/dystrarray.h"
#include "toolkit/voidparray.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Number of compiled patterns (the pattern table has one more entry, NULL). */
#define KLUX_TPXML_NO_REGEXS 17
/* Longest tag or attribute name reported, and longest attribute value. */
#define KLUX_TPXML_MAX_NAME 32
#define KLUX_TPXML_MAX_VALUE 512

typedef void (*KLUX_tpxml_chars_handler)(void *user, const char *text, int len);
typedef void (*KLUX_tpxml_entity_handler)(void *user, const char *text, int len);
typedef void (*KLUX_tpxml_start_handler)(void *user, const char *name,
                                         const char **attrs);
typedef void (*KLUX_tpxml_end_handler)(void *user, const char *name);
typedef void (*KLUX_tpxml_cdata_handler)(void *user);

typedef struct KLUX_tpxml {
  KLUX_dystr *tagname;          /* name of the tag being reported (<= 32 bytes) */
  KLUX_voidparray *attrs;       /* name, value, name, value, ..., NULL */
  KLUX_dystrarray *attrnames;   /* attribute-name store (each <= 32 bytes) */
  KLUX_dystrarray *attrvalues;  /* attribute-value store (each <= 512 bytes) */
  int32_t owns_regexs;          /* 1: the pattern table was compiled here */
  void **regexs;                /* 17 compiled patterns (pcre2_code *), NULL */
  int32_t in_comment;           /* inside an unterminated "<!--" */
  int32_t in_cdata;             /* inside an unterminated "<![CDATA[" */
  KLUX_dystr *pending;          /* input handed in but not yet tokenised */
  void *user;                   /* first argument of every handler */
  KLUX_tpxml_chars_handler chars;
  KLUX_tpxml_entity_handler entity;
  KLUX_tpxml_start_handler start;
  KLUX_tpxml_end_handler end;
  KLUX_tpxml_cdata_handler cdata_start;
  KLUX_tpxml_cdata_handler cdata_end;
  int32_t bytes_consumed;       /* bytes of all tokens taken */
  int32_t chars_consumed;       /* UTF-8 characters of all tokens taken */
} KLUX_tpxml;

/* Creates a tokenizer with empty stores and compiled patterns; NULL when
 * memory runs out or a pattern fails to compile. */
KLUX_tpxml *KLUX_tpxml_new(void);
void KLUX_tpxml_delete(KLUX_tpxml *x);
/* Compiles the patterns into a new table; 1, or 0 on failure (no table). */
int KLUX_tpxml_setup_regex(KLUX_tpxml *x);

void KLUX_tpxml_set_userdata(KLUX_tpxml *x, void *user);
void KLUX_tpxml_set_element_handler(KLUX_tpxml *x, KLUX_tpxml_start_handler start,
                                    KLUX_tpxml_end_handler end);
void KLUX_tpxml_set_character_data_handler(KLUX_tpxml *x,
                                           KLUX_tpxml_chars_handler chars);
void KLUX_tpxml_set_entity_handler(KLUX_tpxml *x, KLUX_tpxml_entity_handler entity);
void KLUX_tpxml_set_cdata_section_handler(KLUX_tpxml *x,
                                          KLUX_tpxml_cdata_handler start,
                                          KLUX_tpxml_cdata_handler end);

/* Feeds len bytes of buf (len -1: up to the NUL).  With final != 0 the whole
 * pending input is tokenised and then emptied; otherwise tokens are taken
 * while more than 1024 bytes of look-ahead remain.  0 when there is no
 * pattern table, else 1. */
int KLUX_tpxml_parse(KLUX_tpxml *x, const char *buf, int len, int final);
/* Empties the pending input, zeroes the consumed totals and closes any open
 * comment or CDATA section, so that one request cannot swallow the next. */
void KLUX_tpxml_reset(KLUX_tpxml *x);

/* Reads one attribute (name = "value" or name = 'value') from the len bytes
 * at s; returns the position after the closing quote, or NULL. */
const char *KLUX_get_keyval(const char *s, int len, const char **name, int *nlen,
                            const char **value, int *vlen);

/* Pattern export: opaque bytes, read by nothing in the engine. */
void **KLUX_tpxml_get_regexs(KLUX_tpxml *x);
int KLUX_tpxml_get_no_compiled_regexs(KLUX_tpxml *x);
int KLUX_tpxml_get_compiled_regex_sz(KLUX_tpxml *x, int i);
void KLUX_tpxml_get_compiled_regex(KLUX_tpxml *x, int i, void *dest);

/* Test driver: prints the events of the file at path fed in pieces of chunk
 * bytes; 1, or 0 when the file cannot be opened. */
int KLUX_tpxml_test(const char *path, int chunk);

#ifdef __cplusplus
}
#endif

#endif
