// Packed string list: records of (length byte, text, zero bytes) stored back
// to back in one KLUX_array of bytes.  See dystrarray.h for the layout.
#include "toolkit/dystrarray.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "toolkit/array.h"
#include "toolkit/misc.h"
#include "toolkit/oswrappers.h"

namespace {

// Offset just past the record starting at off, or -1 when the bytes there do
// not form a record (zero length byte, or a record running past the end).
// A length byte of 255 means "scan": the record covers its string's non-zero
// bytes and the zero bytes after them, up to the next non-zero byte.
long record_end(const uint8_t *d, long size, long off) {
  if (off < 0 || off >= size) return -1;
  unsigned L = d[off];
  if (L == 0) return -1;
  if (L < 255) {
    long end = off + (long)L;
    return end <= size ? end : -1;
  }
  long j = off + 1;
  while (j < size && d[j] != 0) j++;
  while (j < size && d[j] == 0) j++;
  return j;
}

// Offset of record i, or -1 when it does not exist.
long record_offset(const KLUX_dystrarray *a, unsigned i) {
  if (a == NULL || a->data == NULL) return -1;
  long size = (long)a->size;
  long off = 0;
  for (unsigned k = 0; k < i; k++) {
    off = record_end(a->data, size, off);
    if (off < 0 || off >= size) return -1;
  }
  return off < size ? off : -1;
}

// Resolves a (text, len) argument: len < 0 means up to the NUL, and the text
// stops at a NUL in any case.
int text_len(const char *s, int len) {
  if (s == NULL) return 0;
  if (len < 0) return (int)strlen(s);
  const void *z = memchr(s, 0, (size_t)len);
  return z ? (int)((const char *)z - s) : len;
}

// Writes count empty records of step bytes at the end of the array, which
// must already have room for them.
void put_empty_records(KLUX_dystrarray *a, int count, int step) {
  uint8_t *p = a->data + a->size;
  memset(p, 0, (size_t)count * (size_t)step);
  for (int k = 0; k < count; k++) p[(size_t)k * (size_t)step] = (uint8_t)step;
  a->size += (uint32_t)count * (uint32_t)step;
}

bool valid_empty_records(int count, int step) {
  if (count < 0) return false;
  if (count == 0) return true;
  return step >= 2 && step <= 255 && count <= INT_MAX / step;
}

// Checks that n bytes form a sequence of well-formed records: every record
// starts with a non-zero length byte, lies inside the data and holds a
// NUL-terminated string with only zero bytes after the terminator.
bool layout_ok(const uint8_t *d, long n, long *bad) {
  long off = 0;
  while (off < n) {
    long end = record_end(d, n, off);
    if (end < 0) {
      *bad = off;
      return false;
    }
    const uint8_t *z = (const uint8_t *)memchr(d + off + 1, 0, (size_t)(end - off - 1));
    if (z == NULL) {
      *bad = off;
      return false;
    }
    for (const uint8_t *q = z; q < d + end; q++) {
      if (*q != 0) {
        *bad = off;
        return false;
      }
    }
    off = end;
  }
  return true;
}

}  // namespace

extern "C" {

KLUX_dystrarray *KLUX_dystrarray_newcustom(int count, int reserve, int step, int blocksz,
                                           int keep) {
  if (!valid_empty_records(count, step)) return NULL;
  KLUX_dystrarray *a = KLUX_array_new(blocksz, keep, 1, 0);
  if (a == NULL) return NULL;
  int room = count * (count > 0 ? step : 0);
  if (reserve > room) room = reserve;
  if (!KLUX_array_extend(a, room)) {
    KLUX_array_delete(a);
    return NULL;
  }
  if (count > 0) put_empty_records(a, count, step);
  return a;
}

KLUX_dystrarray *KLUX_dystrarray_new(int count) {
  return KLUX_dystrarray_newcustom(count, 0, 2, 64, 512);
}

KLUX_dystrarray *KLUX_dystrarray_newprealloc(int n) {
  return KLUX_dystrarray_newcustom(0, n, 2, 64, 512);
}

int KLUX_dystrarray_clearcustom(KLUX_dystrarray *a, int count, int step) {
  if (a == NULL || !valid_empty_records(count, step)) return 0;
  KLUX_array_clear(a);
  if (count == 0) return 1;
  if (!KLUX_array_extend(a, count * step)) return 0;
  put_empty_records(a, count, step);
  return 1;
}

int KLUX_dystrarray_clear(KLUX_dystrarray *a, int count) {
  return KLUX_dystrarray_clearcustom(a, count, 2);
}

int KLUX_dystrarray_copy(const KLUX_dystrarray *src, KLUX_dystrarray *dst) {
  if (src == NULL || dst == NULL) return 0;
  if (src == dst) return 1;
  KLUX_array_clear(dst);
  if (src->size == 0) return 1;
  return KLUX_array_append(dst, src->data, (int)src->size);
}

void KLUX_dystrarray_delete(KLUX_dystrarray *a) {
  if (a != NULL) KLUX_array_delete(a);
}

int KLUX_dystrarray_add(KLUX_dystrarray *a, const char *s, int len) {
  if (a == NULL) return 0;
  int n = text_len(s, len);
  if (n > INT_MAX - 8) return 0;
  int L = 2 * ((n + 2) / 2) + 2;
  // The text may lie inside this list's own buffer, which can move.
  long inside = -1;
  if (n > 0 && a->data != NULL && (const uint8_t *)s >= a->data &&
      (const uint8_t *)s < a->data + a->capacity)
    inside = (long)((const uint8_t *)s - a->data);
  // Room for the whole record first, so that a failure leaves no partial
  // record behind.
  if (!KLUX_array_extend(a, L)) return 0;
  if (inside >= 0) s = (const char *)a->data + inside;
  uint8_t *p = a->data + a->size;
  memset(p, 0, (size_t)L);
  p[0] = (uint8_t)(L < 256 ? L : 255);
  if (n > 0) memcpy(p + 1, s, (size_t)n);
  a->size += (uint32_t)L;
  return 1;
}

int KLUX_dystrarray_add_delim(KLUX_dystrarray *a, const char *s, int len) {
  if (a == NULL) return 0;
  int n = text_len(s, len);
  int start = 0;
  for (int k = 0; k < n; k++) {
    if (s[k] == ' ') {
      if (!KLUX_dystrarray_add(a, s + start, k - start)) return 0;
      start = k + 1;
    }
  }
  return KLUX_dystrarray_add(a, s ? s + start : s, n - start);
}

char *KLUX_dystrarray_idx(const KLUX_dystrarray *a, int i) {
  long off = record_offset(a, (unsigned)i);
  if (off < 0 || record_end(a->data, (long)a->size, off) < 0) return NULL;
  return (char *)a->data + off + 1;
}

char *KLUX_dystrarray_next(const KLUX_dystrarray *a, const char *str) {
  if (a == NULL || a->data == NULL || str == NULL) return NULL;
  const uint8_t *rec = (const uint8_t *)str - 1;
  if (rec < a->data || rec >= a->data + a->size) return NULL;
  long size = (long)a->size;
  long end = record_end(a->data, size, (long)(rec - a->data));
  if (end < 0 || end >= size) return NULL;
  if (record_end(a->data, size, end) < 0) return NULL;
  return (char *)a->data + end + 1;
}

int KLUX_dystrarray_sz(const KLUX_dystrarray *a) {
  if (a == NULL || a->data == NULL) return 0;
  long size = (long)a->size;
  long off = 0;
  int count = 0;
  while (off < size) {
    long end = record_end(a->data, size, off);
    if (end < 0) {
      fprintf(stderr, "Internal structure of dystrarray corrupted: expected size %d, found %d.\n",
              (int)size, (int)off);
      return count;
    }
    count++;
    off = end;
  }
  return count;
}

int KLUX_dystrarray_remove(KLUX_dystrarray *a, int i) {
  long off = record_offset(a, (unsigned)i);
  if (off < 0) return 0;
  long end = record_end(a->data, (long)a->size, off);
  if (end < 0) return 0;
  return KLUX_array_delete_range(a, (int)off, (int)(end - off));
}

// Sets the string of record i to its old text followed by s (append) or to s
// (replace).  The record grows by an even number of zero bytes when the new
// text and its terminator do not fit; it never shrinks.
static int set_record(KLUX_dystrarray *a, int i, const char *s, int len, bool append) {
  long off = record_offset(a, (unsigned)i);
  if (off < 0) return 0;
  long end = record_end(a->data, (long)a->size, off);
  if (end < 0) return 0;
  long A = end - off;
  int n = text_len(s, len);
  // The text may point into this very list, whose buffer can move when the
  // record grows: work from a private copy then.
  char *copy = NULL;
  if (n > 0 && (const uint8_t *)s >= a->data && (const uint8_t *)s < a->data + a->capacity) {
    copy = (char *)KLUX_malloc((size_t)n);
    if (copy == NULL) return 0;
    memcpy(copy, s, (size_t)n);
    s = copy;
  }
  long pos = append ? (long)strlen((const char *)a->data + off + 1) : 0;
  long need = (long)n + pos + 2 - A;
  if (need > 0) {
    long grow = 2 * (need / 2) + 2;
    if (A + grow > INT_MAX || (long)a->size + grow > INT_MAX ||
        !KLUX_array_insert_range(a, NULL, (int)grow, (int)end)) {
      KLUX_free(copy);
      return 0;
    }
    A += grow;
  }
  uint8_t *rec = a->data + off;
  rec[0] = (uint8_t)(A < 255 ? A : 255);
  if (n > 0) memmove(rec + 1 + pos, s, (size_t)n);
  memset(rec + 1 + pos + n, 0, (size_t)(A - 1 - pos - n));
  KLUX_free(copy);
  return 1;
}

int KLUX_dystrarray_append(KLUX_dystrarray *a, int i, const char *s, int len) {
  return set_record(a, i, s, len, true);
}

int KLUX_dystrarray_replace(KLUX_dystrarray *a, int i, const char *s, int len) {
  return set_record(a, i, s, len, false);
}

int KLUX_dystrarray_write_sz(const KLUX_dystrarray *a) {
  return (a ? (int)a->size : 0) + 4;
}

unsigned char *KLUX_dystrarray_write(const KLUX_dystrarray *a, unsigned char *out, int swap) {
  if (out == NULL) return NULL;
  int32_t n = a ? (int32_t)a->size : 0;
  out = KLUX_int_write(&n, out, 1, swap);
  if (n > 0) memcpy(out, a->data, (size_t)n);
  return out + n;
}

int KLUX_dystrarray_read(FILE *file, KLUX_dystrarray **a, int swap) {
  if (a == NULL) return 0;
  *a = NULL;
  if (file == NULL) return 0;
  int32_t n = 0;
  if (KLUX_int_read(file, &n, 1, swap) != 1) {
    fprintf(stderr, "dystrarray: missing size\n");
    return 0;
  }
  if (n < 0) {
    fprintf(stderr, "dystrarray: invalid size %d\n", (int)n);
    return 0;
  }
  // A regular file must still hold the n bytes; this keeps a corrupt size
  // from asking for gigabytes.
  struct stat st;
  long here = ftell(file);
  if (here >= 0 && fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) &&
      (long long)n > (long long)st.st_size - here) {
    fprintf(stderr, "dystrarray: size %d exceeds the %lld bytes left\n", (int)n,
            (long long)st.st_size - here);
    return 0;
  }
  KLUX_dystrarray *list = KLUX_array_new(1, 512, 1, 0);
  if (list == NULL) return 0;
  if (n > 0) {
    if (!KLUX_array_extend(list, n)) {
      KLUX_array_delete(list);
      return 0;
    }
    if (fread(list->data, 1, (size_t)n, file) != (size_t)n) {
      fprintf(stderr, "dystrarray: data truncated, expected %d bytes\n", (int)n);
      KLUX_array_delete(list);
      return 0;
    }
    long bad = 0;
    if (!layout_ok(list->data, n, &bad)) {
      fprintf(stderr, "dystrarray: corrupt record at offset %ld of %d\n", bad, (int)n);
      KLUX_array_delete(list);
      return 0;
    }
    list->size = (uint32_t)n;
  }
  *a = list;
  return 1 + n;
}

}  // extern "C"
