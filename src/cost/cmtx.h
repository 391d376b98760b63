/* Cost matrices: symmetric costs between two symbols (for example two
 * dictionary values of a categorical feature) in one of several layers.
 *
 * Each layer stores the strict lower triangle of an n x n symmetric matrix
 * with zero diagonal as bytes: the cost between symbols i != j in layer x
 * is byte[x * T + min(i, j) + max(i, j) * (max(i, j) - 1) / 2] / 100 with
 * T = n (n - 1) / 2, a value in [0, 1] with a resolution of 0.01; the cost
 * of a symbol with itself is 0.  A matrix may hold n * n * nx <= 5000000.
 *
 * Matrices belong to the voice's cost-function manager: they are declared
 * and filled while a voice is built and stored as the last section of the
 * cost-function part of the voice image:
 *   int32 count; the names NUL-terminated, zero bytes to a multiple of 4;
 *   per matrix int32 n, int32 nx; the nx * T bytes of every matrix back to
 *   back; zero bytes to a multiple of 4. */
#ifndef TESSALINE_SRC_CMTX_H
#define TESSALINE_SRC_CMTX_H

#include <stdint.h>

#include "src/voice/voice.h"
#include "toolkit/dict.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KLMR_CMTX_MAX_CELLS 5000000 /* largest n * n * nx */

typedef struct KLMR_cmtx {
  int32_t nx;    /* layers */
  int32_t n;     /* symbols */
  int32_t tsz;   /* triangle size n (n - 1) / 2 */
  uint8_t *data; /* nx * tsz bytes */
} KLMR_cmtx;

typedef struct KLMR_cmtxmgr {
  int32_t owns;      /* 1 built, 0 over a voice image */
  KLUX_dict *names;  /* matrix name -> index + 1 */
  KLMR_cmtx *cmtxs;  /* capacity records, count in use */
  int32_t count;
  int32_t capacity;
} KLMR_cmtxmgr;

/* Empty owned manager with room for capacity matrices; NULL without memory. */
KLMR_cmtxmgr *KLMR_cmtxmgr_new(int capacity);
/* Declares a zeroed matrix of nx layers and n symbols in the matrix
 * manager of the voice's cost-function manager; 1, or 0 with a message in
 * the voice's error buffer (nothing changed). */
int KLMR_cmtxmgr_add_cmtx(KLMR_voice *voice, const char *name, int len, int nx, int n);
/* Sets the cost of symbols i and j in layer x to trunc(cost * 100) / 100;
 * 1, or 0 (a message, except for i = j, whose cost stays 0). */
int KLMR_cmtxmgr_set_cost(KLMR_voice *voice, const char *name, int len, int x, int i, int j,
                          float cost);
/* The named matrix; NULL when absent or for a NULL manager. */
KLMR_cmtx *KLMR_cmtx_get(const KLMR_cmtxmgr *manager, const char *name, int len);
/* Cost of symbols i and j in layer x; no range checks (the inner loop). */
float KLMR_cmtx_cost(const KLMR_cmtx *matrix, int x, int i, int j);
/* As KLMR_cmtx_cost, or -1.0 when x, i or j lies outside the matrix
 * (negative included) or matrix is NULL. */
float KLMR_cmtx_cost_check(const KLMR_cmtx *matrix, int x, int i, int j);

/* ---- image operations ---- */
int KLMR_cmtxmgr_desc_sz(const KLMR_cmtxmgr *manager); /* 4 */
int32_t *KLMR_cmtxmgr_fill_desc(const KLMR_cmtxmgr *manager, int32_t *out);
int KLMR_cmtxmgr_data_sz(const KLMR_cmtxmgr *manager);
unsigned char *KLMR_cmtxmgr_fill_data(const KLMR_cmtxmgr *manager, void *out);
/* Read-only manager over the section at image (4-byte aligned), which
 * must outlive it.  The image is trusted to hold the section: use the _sz
 * form when the size of what follows image is known.  NULL for a broken
 * section (bad dimensions, duplicate or empty names) or without memory. */
KLMR_cmtxmgr *KLMR_cmtxmgr_new_const(const void *image);
/* As KLMR_cmtxmgr_new_const, reading nothing beyond size bytes. */
KLMR_cmtxmgr *KLMR_cmtxmgr_new_const_sz(const void *image, int32_t size);
/* Frees the dictionary, the owned data, the records and the manager.  NULL
 * allowed. */
void KLMR_cmtxmgr_delete(KLMR_cmtxmgr *manager);

#ifdef __cplusplus
}
#endif

#endif
