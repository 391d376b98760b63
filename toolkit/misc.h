/* Binary read/write helpers (little-endian, optional per-value byte swap),
 * length-prefixed short strings, a fixed byte buffer, a timestamp and thin
 * wrappers over standard file functions. Writers write into memory and
 * return the advanced position so that calls chain over one buffer. */
#ifndef TESSALINE_TOOLKIT_MISC_H
#define TESSALINE_TOOLKIT_MISC_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KLUX_fixedbuf {
    int32_t len;
    unsigned char *data; /* len bytes, zero-filled when created */
} KLUX_fixedbuf;

int KLUX_littleendian(void);
/* 1 when v < 256, 2 when v < 65536, else 4 (negative v gives 1). */
int KLUX_nobytes(int v);
/* Stores the low n bytes (1, 2 or 4) of v little-endian; out + n, or NULL. */
unsigned char *KLUX_write_bytes(void *out, int v, int n);
/* Unsigned little-endian value of the n (1, 2 or 4) bytes at p; else 0. */
uint32_t KLUX_read_bytes(const void *p, int n);
/* Reverses n (2 or 4; 1 is a no-op) bytes in place; p + n, or NULL. */
unsigned char *KLUX_swap_bytes(void *p, int n);
/* Copies count 4-byte integers, byte-reversed when swap; dst + 4 count
 * bytes (dst when count <= 0). */
unsigned char *KLUX_int_write(const void *src, void *dst, int count, int swap);
/* Reads up to count 4-byte integers from file; the number read. */
int KLUX_int_read(FILE *file, void *buf, int count, int swap);

/* char255 form: one length byte L (at most 255), then L bytes, no NUL. */
int KLUX_char255_write_sz(const char *s, int len);
unsigned char *KLUX_char255_write(const char *s, int len, void *out);
/* Reads L and L bytes into buf (needs L + 1 bytes, at most 256), NUL-
 * terminates, stores L in *len; returns 1 + L, 0 when the length byte or
 * any of the L bytes is missing. */
int KLUX_char255_read(FILE *file, char *buf, int *len);
/* Same with the capacity of buf: 0 (nothing stored) when L + 1 > bufsz. */
int KLUX_char255_read_bounded(FILE *file, char *buf, int bufsz, int *len);

KLUX_fixedbuf *KLUX_fixedbuf_new(int len);
KLUX_fixedbuf *KLUX_fixedbuf_frombytes(const void *p, int len);
unsigned char *KLUX_fixedbuf_get(KLUX_fixedbuf *fb);
void KLUX_fixedbuf_delete(KLUX_fixedbuf *fb);

/* Local time as "%Y%m%d%H%M%S" cut to len - 1 characters; returns 14, or 0
 * when len <= 0, dst is NULL or the time is unavailable. */
int KLUX_date(char *dst, int len);

size_t KLUX_fread(void *buf, size_t size, size_t count, FILE *file);
/* Reads up to n - 1 bytes, stopping just after the first LF; returns s,
 * never NULL ("" at end of file). */
char *KLUX_fgets(char *s, int n, FILE *file);
int KLUX_fileexists(const char *path);
/* Size in bytes; leaves the file position at the start. */
int KLUX_filesize(FILE *file);

#ifdef __cplusplus
}
#endif

#endif
