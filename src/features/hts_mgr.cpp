/* The label manager: its fields, their value mappings, and the opaque
 * pointers of the outside parametric engine. */
#include <string.h>

#include "src/features/features.h"
#include "src/features/hts.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/oswrappers.h"

extern "C" {
// Stands for a value that is absent: field_text returns it for dummy fields, for features outside
// the utterance's rows and for dictionary texts that are empty or "-". add_fields applies the
// mapping afterwards, so a mapping from "xx" replaces this text too.
const char *KLMR_HTS_DUMMYVAL = "xx";
}

namespace {

/* Growth of a field's mapped-text array. */
constexpr int kMapStep = 10;

/* Bytes of s up to len or a NUL (len < 0: up to the NUL). */
int text_len(const char *s, int len) {
  if (!s) return 0;
  return len < 0 ? (int)strlen(s) : (int)strnlen(s, (size_t)len);
}

// Releases everything the field owns, then zeroes it, so the slot holds no stale pointers. The
// loop covers mapped_cap entries because the array can have gaps where an id has no text.
void free_field(KLMR_htsfeat *f) {
  KLUX_free(f->name);
  KLUX_free(f->prefix);
  for (int i = 0; f->mapped && i < f->mapped_cap; i++) KLUX_free(f->mapped[i]);
  KLUX_free(f->mapped);
  KLUX_dict_delete(f->map);
  memset(f, 0, sizeof *f);
}

/* Makes room in the mapped-text array for index idx (zeroed, old entries
 * kept); 0 when memory runs out. */
int reserve_mapped(KLMR_htsfeat *f, int idx) {
  if (idx < f->mapped_cap) return 1;
  // Grows by one step, or straight to idx + 1 when a step is too small: from capacity 10, index 12
  // gives 20, while index 25 gives 26.
  int cap = f->mapped_cap + kMapStep;
  if (cap <= idx) cap = idx + 1;
  char **p = static_cast<char **>(KLUX_calloc(sizeof(char *), (size_t)cap));
  if (!p) return 0;
  // Only the pointers move to the new array; the texts stay where they are, so the old array alone
  // is freed.
  if (f->mapped) memcpy(p, f->mapped, sizeof(char *) * (size_t)f->mapped_cap);
  KLUX_free(f->mapped);
  f->mapped = p;
  f->mapped_cap = cap;
  return 1;
}

}  // namespace

extern "C" {

KLMR_htsmgr *KLMR_htsmgr_new_empty(KLMR_featmgr *featmgr, int capacity) {
  if (capacity < 0) return nullptr;
  KLMR_htsmgr *m = static_cast<KLMR_htsmgr *>(KLUX_calloc(sizeof(KLMR_htsmgr), 1));
  if (!m) return nullptr;
  // Room for one field is allocated even at capacity 0, so a null result means only that memory
  // ran out. The stored capacity stays 0 and set_feat then refuses every field.
  m->fields = static_cast<KLMR_htsfeat *>(
      KLUX_calloc(sizeof(KLMR_htsfeat), (size_t)(capacity > 0 ? capacity : 1)));
  if (!m->fields) {
    KLUX_free(m);
    return nullptr;
  }
  m->owned = 1;
  m->featmgr = featmgr;
  m->capacity = capacity;
  return m;
}

KLMR_htsmgr *KLMR_htsmgr_add_htsmgr(KLMR_voice *voice, int capacity) {
  if (!voice) return nullptr;
  KLMR_htsmgr *m = KLMR_htsmgr_new_empty(voice->featmgr, capacity);
  if (!m) return nullptr;
  // The old manager goes only once the new one exists, so a failed allocation leaves the voice as
  // it was.
  KLMR_voice_delete_htsmgr(voice);
  voice->htsmgr = m;
  return m;
}

int KLMR_htsmgr_set_feat(KLMR_voice *voice, const char *name, int name_len, const char *prefix,
                         int prefix_len, int a, int b) {
  KLMR_htsmgr *m = voice ? voice->htsmgr : nullptr;
  if (!m || !name || m->no_fields >= m->capacity) return 0;
  int nlen = text_len(name, name_len);
  if (nlen < 1) return 0;
  KLMR_htsfeat f;
  memset(&f, 0, sizeof f);
  // Any name starting with a capital X makes a dummy field, without a feature lookup. It takes its
  // place in the line and is written as prefix plus "xx".
  if (name[0] == 'X') {
    f.kind = KLMR_HTS_DUMMY;
    f.fidx = -1;
  } else {
    int fidx = KLMR_featmgr_fidx(voice, name, nlen);
    if (fidx < 0) return 0;
    // The feature's type decides how field_text writes the value: numbers and booleans as decimal
    // digits, dictionary values through their external text.
    switch (KLMR_feat_gettype(KLMR_feat_feat(voice, fidx))) {
      case KLMR_FX_TYPE_INT:
      case KLMR_FX_TYPE_INDEX:
        f.kind = KLMR_HTS_NUMBER;
        f.a = a;
        f.b = b;
        break;
      case KLMR_FX_TYPE_BOOL:
        f.kind = KLMR_HTS_BOOL;
        break;
      case KLMR_FX_TYPE_DICT:
        f.kind = KLMR_HTS_DICT;
        break;
      default: /* fixed point and anything unknown */
        return 0;
    }
    f.fidx = fidx;
  }
  f.name = KLUX_strndup(name, nlen);
  f.prefix = KLUX_strndup(prefix ? prefix : "", text_len(prefix, prefix_len));
  if (!f.name || !f.prefix) {
    // Either copy may have succeeded, so the local field is released before giving up; the manager
    // has not been touched yet.
    free_field(&f);
    return 0;
  }
  // The struct copy hands both strings to the manager. Fields are written in the order they were
  // added, and that index is what set_mapping takes.
  m->fields[m->no_fields++] = f;
  return 1;
}

int KLMR_htsmgr_set_mapping(KLMR_voice *voice, int field, const char *from, int from_len,
                            const char *to, int to_len) {
  KLMR_htsmgr *m = voice ? voice->htsmgr : nullptr;
  if (!m || field < 0 || field >= m->no_fields || !from) return 0;
  int flen = text_len(from, from_len);
  if (flen < 1) return 0;
  KLMR_htsfeat *f = &m->fields[field];
  // The dictionary is made on the first mapping, so a field without mappings keeps a null map and
  // add_fields skips the lookup.
  if (!f->map) {
    f->map = KLUX_dict_new_empty(kMapStep);
    if (!f->map) return 0;
    if (!reserve_mapped(f, kMapStep - 1)) return 0;
  }
  char *copy = KLUX_strndup(to ? to : "", text_len(to, to_len));
  if (!copy) return 0;
  int id = KLUX_dict_add_entry(f->map, from, flen);
  // Dictionary ids start at 1 and array slots at 0: id 1 keeps its text in mapped[0].
  if (id < 1 || !reserve_mapped(f, id - 1)) {
    KLUX_free(copy);
    return 0;
  }
  // An id that already has a text gets the new one in its place.
  KLUX_free(f->mapped[id - 1]);
  f->mapped[id - 1] = copy;
  return 1;
}

void KLMR_htsmgr_delete(KLMR_htsmgr *mgr) {
  if (!mgr || mgr->owned != 1) return;
  // Running to capacity rather than no_fields is harmless, as slots never filled are still zero
  // from the allocation.
  for (int i = 0; mgr->fields && i < mgr->capacity; i++) free_field(&mgr->fields[i]);
  KLUX_free(mgr->fields);
  KLUX_free(mgr);
}

void KLMR_voice_delete_htsmgr(KLMR_voice *voice) {
  if (!voice || !voice->htsmgr) return;
  KLMR_htsmgr_delete(voice->htsmgr);
  voice->htsmgr = nullptr;
}

void *KLMR_voice_get_htsvoice(KLMR_voice *voice) { return voice ? voice->htsvoice : nullptr; }

int KLMR_voice_set_htsvoice(KLMR_voice *voice, void *p) {
  if (!voice) return 0;
  voice->htsvoice = p;
  return 1;
}

void *KLMR_spurt_get_htsspurt(KLMR_spurt *spurt) { return spurt ? spurt->htsspurt : nullptr; }

int KLMR_spurt_set_htsspurt(KLMR_spurt *spurt, void *p) {
  if (!spurt) return 0;
  spurt->htsspurt = p;
  return 1;
}

void TEMP_print_hts_architecture(void) {}

}  // extern "C"
