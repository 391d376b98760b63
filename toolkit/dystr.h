/* Growable byte string that always ends in one NUL byte.
 *
 * The handle is a small heap cell holding the underlying KLUX_array of
 * 1-byte elements; the NUL is counted in the array's size, so the text can
 * be handed to anything that wants a C string without copying.  Lengths
 * below zero mean "up to the argument's NUL".  Operations return 1, or 0
 * when memory runs out (the string is then unchanged). */
#ifndef TESSALINE_TOOLKIT_DYSTR_H
#define TESSALINE_TOOLKIT_DYSTR_H

#ifdef __cplusplus
extern "C" {
#endif

struct KLUX_array;

typedef struct KLUX_dystr {
    struct KLUX_array *array; /* 1-byte elements, last one is the NUL */
} KLUX_dystr;

KLUX_dystr *KLUX_dystr_newcustom(const char *init, int len, int blocksz, int keep);
KLUX_dystr *KLUX_dystr_new(const char *init, int len); /* step 8, keep 256 */
int KLUX_dystr_sz(const KLUX_dystr *s);
char *KLUX_dystr_cstr(const KLUX_dystr *s);
void KLUX_dystr_delete(KLUX_dystr *s);

int KLUX_dystr_append(KLUX_dystr *s, const char *t, int len);
int KLUX_dystr_append2(KLUX_dystr *s, const char *t1, int l1, const char *t2, int l2);
int KLUX_dystr_append3(KLUX_dystr *s, const char *t1, int l1, const char *t2, int l2,
                       const char *t3, int l3);
int KLUX_dystr_append4(KLUX_dystr *s, const char *t1, int l1, const char *t2, int l2,
                       const char *t3, int l3, const char *t4, int l4);
int KLUX_dystr_appendint(KLUX_dystr *s, int v);
int KLUX_dystr_append2intCR(KLUX_dystr *s, const char *t, int len, int v);

int KLUX_dystr_insert_range(KLUX_dystr *s, const char *t, int len, int pos);
int KLUX_dystr_delete_range(KLUX_dystr *s, int pos, int n);
int KLUX_dystr_delete_upto(KLUX_dystr *s, int n);
int KLUX_dystr_truncate(KLUX_dystr *s, int n);
int KLUX_dystr_clear(KLUX_dystr *s);
int KLUX_dystr_replace(KLUX_dystr *s, const char *t, int len);
const char *KLUX_dystr_readline(KLUX_dystr *s, const char *text);
int KLUX_dystr_asciireplace(KLUX_dystr *s, int from, int to);
int KLUX_dystr_asciiupper(KLUX_dystr *s);
int KLUX_dystr_asciilower(KLUX_dystr *s);

#ifdef __cplusplus
}
#endif

#endif
