/* Feature manager: creation, declaration of features, queries, value
 * conversion and diagnostic records. */
#include "src/features/features.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>

#include "src/utt/error.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/oswrappers.h"

namespace {

// Gives the query functions one null check for both a missing voice and a voice without a manager.
KLMR_featmgr *manager(const KLMR_voice *voice) { return voice ? voice->featmgr : nullptr; }

/* Appends msg and the len bytes of name to the buffer (no line end). */
void log_name(KLMR_buf *buf, const char *msg, const char *name, int len) {
  if (!buf) return;
  // std::string can throw when memory runs out. The exception is caught here so it cannot leave
  // through the extern "C" callers, and the message is then logged without the name.
  try {
    std::string text(msg);
    // The name need not be NUL-terminated, so exactly len bytes are copied before c_str() supplies
    // the terminator.
    if (name && len > 0) text.append(name, (size_t)len);
    KLMR_error_log(buf, text.c_str());
  } catch (const std::bad_alloc &) {
    KLMR_error_log(buf, msg);
  }
}

/* Bytes of text up to len or its first NUL; a negative len means the
 * whole NUL-terminated text. */
int bounded_len(const char *text, int len) {
  if (!text) return 0;
  if (len < 0) return (int)strlen(text);
  return KLUX_strnlen(text, len);
}

/* First catalogue entry whose label begins with the len bytes of name;
 * -1 when none. */
int find_entry(const char *name, int len) {
  // The lowest index wins when several labels share the leading bytes, so the catalogue order
  // decides what a shortened name means.
  for (int i = 0; i < KLMR_FX_NUM; i++)
    if (strncmp(KLMR_FX_LBL[i], name, (size_t)len) == 0) return i;
  return -1;
}

KLUX_dict *value_dict(const KLMR_voice *voice, int kind) {
  if (!voice) return nullptr;
  switch (kind) {
    case KLMR_FEAT_DICT_PHONE: return voice->pdict;
    case KLMR_FEAT_DICT_WORD: return voice->wdict;
    case KLMR_FEAT_DICT_SYLLABLE: return voice->sdict;
    // KLMR_FEAT_DICT_OTHER ends here, and so does a number outside the enum, such as one read from
    // an image.
    default: return voice->mdict;
  }
}

/* The kind text's dictionary kind: a leading part of "phone", "word" or
 * "syllable" (tested in that order) selects it; anything else is 4. */
int parse_kind(const char *text, int len) {
  len = bounded_len(text, len);
  if (len == 0) return KLMR_FEAT_DICT_OTHER;
  // The sixth byte compared is the literal's NUL, so a longer text fails: "ph" compares 2 bytes
  // and matches, while "phones" compares 6 and differs at the "s".
  if (memcmp(text, "phone", (size_t)(len < 6 ? len : 6)) == 0) return KLMR_FEAT_DICT_PHONE;
  if (memcmp(text, "word", (size_t)(len < 5 ? len : 5)) == 0) return KLMR_FEAT_DICT_WORD;
  if (memcmp(text, "syllable", (size_t)(len < 9 ? len : 9)) == 0) return KLMR_FEAT_DICT_SYLLABLE;
  return KLMR_FEAT_DICT_OTHER;
}

/* 10^precision in double (0 digits for any precision that is not sane). */
double scale(const KLMR_feat *item) { return pow(10.0, (double)item->precision); }

// Guards each use of aidx as an index into the KLMR_FX_* tables, and covers a null item as well.
bool valid_entry(const KLMR_feat *item) { return item && item->aidx >= 0 && item->aidx < KLMR_FX_NUM; }

}  // namespace

// Every refusal returns before an item or a counter is written. The steps run from catalogue
// match, through name lookup and column placement, to the encoding fields, which are also
// rewritten when a known name is declared again.
int _featmgr_set_feat(KLMR_voice *voice, KLMR_featmgr *fm, const char *name, int len, int kind,
                      int precision) {
  KLMR_buf *err = voice ? voice->error : nullptr;
  len = bounded_len(name, len);
  if (!fm) {
    log_name(err, "Feat: Features array is full: ", name, len);
    return 0;
  }
  /* An empty name is a leading part of every label; the name dictionary
   * cannot hold it either. */
  int i = len > 0 ? find_entry(name, len) : -1;
  if (i < 0) {
    log_name(err, "Feat: Feature not in architecture: ", name, len);
    return 0;
  }
  // Ids start at 1, so an id of 0 or less means the name is new, and a known name leads to
  // items[id - 1].
  int id = KLUX_dict_lookup_word(fm->names, name, len);
  KLMR_feat *item;
  if (id <= 0) {
    /* One catalogue entry is declared once: a second name for it would
     * add a second set of columns that an image, which stores catalogue
     * labels, cannot tell apart when it is read back. */
    for (int k = 0; k < fm->no_feats; k++) {
      if (fm->items[k].aidx == i) {
        log_name(err, "Feat: Feature already declared under another name: ", name, len);
        return 0;
      }
    }
    // Tested against capacity and not the allocation, since a manager of capacity 0 still owns one
    // item.
    if (fm->no_feats >= fm->capacity) {
      log_name(err, "Feat: Features array is full: ", name, len);
      return 0;
    }
    int32_t bidx = -1;
    if (KLMR_FX_BUILD[i]) {
      // Taken before width grows, so it counts the build columns so far: with runwidth 10 and
      // width 13 the new feature starts at build column 3, which is row column 13.
      bidx = fm->width - fm->runwidth;
    } else if (fm->no_build_feats != 0) {
      // A late run feature would land behind build columns, and rows cut to runwidth would then no
      // longer hold exactly the run features.
      log_name(err, "Feat: Adding a run feature after a build feature: ", name, len);
      return 0;
    }
    // The last step that can fail, placed before the counters change. The id must be no_feats + 1,
    // because later lookups derive the item position from it.
    int new_id = KLUX_dict_add_entry(fm->names, name, len);
    if (new_id != fm->no_feats + 1) {
      /* Out of memory in the dictionary: nothing was declared. */
      log_name(err, "Feat: Features array is full: ", name, len);
      return 0;
    }
    item = &fm->items[fm->no_feats];
    item->bidx = bidx;
    item->offset = fm->width;
    if (KLMR_FX_BUILD[i]) {
      fm->no_build_feats++;
    } else {
      fm->no_run_feats++;
      fm->runwidth += KLMR_FX_WIDTH[i];
    }
    fm->no_feats++;
    fm->width += KLMR_FX_WIDTH[i];
    id = new_id;
  } else {
    item = &fm->items[id - 1];
  }
  // For a name declared before, only the encoding can change here; its offset, bidx and the
  // manager's widths stay as first set.
  item->aidx = i;
  item->fidx = id - 1;
  item->precision = precision;
  if (KLMR_FX_TYPES[i] == KLMR_FX_TYPE_DICT) {
    item->dict_kind = kind;
    // The pointer is fetched once, at declaration. If the voice has no such dictionary at that
    // moment, the item keeps null and its values convert to 0 and "-".
    item->dict = value_dict(voice, kind);
  } else {
    item->dict_kind = 0;
    item->dict = nullptr;
  }
  return 1;
}

extern "C" {

KLMR_featmgr *KLMR_featmgr_new(int capacity) {
  // A negative capacity is treated as 0, giving a manager that refuses each new feature.
  if (capacity < 0) capacity = 0;
  KLMR_featmgr *fm = static_cast<KLMR_featmgr *>(KLUX_calloc(sizeof(KLMR_featmgr), 1));
  if (!fm) return nullptr;
  fm->names = KLUX_dict_new_empty(capacity);
  // At least one item is allocated, so a null result means lack of memory even for capacity 0.
  fm->items = static_cast<KLMR_feat *>(KLUX_calloc(sizeof(KLMR_feat), (size_t)(capacity > 0 ? capacity : 1)));
  if (!fm->names || !fm->items) {
    KLMR_featmgr_delete(fm);
    return nullptr;
  }
  fm->capacity = capacity;
  return fm;
}

KLMR_featmgr *KLMR_featmgr_add_featmgr(KLMR_voice *voice, int capacity) {
  if (!voice) return nullptr;
  KLMR_featmgr *fm = KLMR_featmgr_new(capacity);
  if (!fm) return nullptr;
  // The old manager goes only after the new one exists, so a failed allocation leaves the voice as
  // it was. Item pointers obtained from the old manager are invalid from here on.
  KLMR_featmgr_delete(voice->featmgr);
  voice->featmgr = fm;
  return fm;
}

void KLMR_featmgr_delete(KLMR_featmgr *fm) {
  if (!fm) return;
  KLUX_free(fm->items);
  KLUX_dict_delete(fm->names);
  KLUX_free(fm);
}

int KLMR_featmgr_set_feat(KLMR_voice *voice, const char *name, int name_len, const char *kind_text,
                          int kind_len, int precision) {
  if (!voice || voice->kind != KLMR_VOICE_BUILDING) return 0;
  // The result is dropped on purpose of the contract: the return value reports the voice's state,
  // and a refused feature shows only in the error buffer.
  _featmgr_set_feat(voice, voice->featmgr, name, name_len, parse_kind(kind_text, kind_len), precision);
  return 1;
}

int KLMR_featmgr_no_feats(KLMR_voice *voice) {
  KLMR_featmgr *fm = manager(voice);
  return fm ? fm->no_feats : 0;
}

int KLMR_featmgr_no_run_feats(KLMR_voice *voice) {
  KLMR_featmgr *fm = manager(voice);
  return fm ? fm->no_run_feats : 0;
}

int KLMR_featmgr_width(KLMR_voice *voice) {
  KLMR_featmgr *fm = manager(voice);
  return fm ? fm->width : 0;
}

int KLMR_featmgr_runwidth(KLMR_voice *voice) {
  KLMR_featmgr *fm = manager(voice);
  return fm ? fm->runwidth : 0;
}

KLMR_feat *KLMR_feat_feat(KLMR_voice *voice, int f) {
  KLMR_featmgr *fm = manager(voice);
  if (!fm || f < 0 || f >= fm->no_feats) return nullptr;
  return &fm->items[f];
}

const char *KLMR_featmgr_featname(KLMR_voice *voice, int f) {
  KLMR_feat *item = KLMR_feat_feat(voice, f);
  return valid_entry(item) ? KLMR_FX_LBL[item->aidx] : KLUX_EMPTY_STRING;
}

int KLMR_featmgr_feat_width(KLMR_voice *voice, int f) {
  KLMR_feat *item = KLMR_feat_feat(voice, f);
  return valid_entry(item) ? KLMR_FX_WIDTH[item->aidx] : 0;
}

int KLMR_featmgr_supidx(KLMR_voice *voice, int f) {
  KLMR_featmgr *fm = manager(voice);
  // Run features occupy the indices below no_run_feats, so this range test alone singles out build
  // features.
  if (!fm || f < fm->no_run_feats || f >= fm->no_feats) return -1;
  return fm->items[f].bidx;
}

int KLMR_featmgr_fidx(KLMR_voice *voice, const char *name, int len) {
  KLMR_featmgr *fm = manager(voice);
  if (!fm || !name) return -1;
  int id = KLUX_dict_lookup_word(fm->names, name, len);
  // Turns the 1-based dictionary id into a 0-based index; the id 0 of an unknown name becomes -1.
  return (id >= 1 && id <= fm->no_feats) ? id - 1 : -1;
}

KLMR_feat *KLMR_feat_featstr(KLMR_voice *voice, const char *name, int len) {
  int f = KLMR_featmgr_fidx(voice, name, len);
  // An index of 0 or more proves that voice and manager exist, so they are not tested again.
  return f >= 0 ? &voice->featmgr->items[f] : nullptr;
}

void KLMR_featmgr_set_diag_lvl(KLMR_voice *voice, int level) {
  KLMR_featmgr *fm = manager(voice);
  if (fm) fm->diag_lvl = level;
}

int KLMR_featmgr_spurt_width(KLMR_spurt *spurt) {
  KLMR_featmgr *fm = spurt ? manager(spurt->voice) : nullptr;
  if (!fm) return 0;
  // Must agree with the step between rows of the utterance's feature matrix, which the extraction
  // advances by this value.
  return spurt->build == 1 ? fm->width : fm->runwidth;
}

int KLMR_feat_gettype(const KLMR_feat *item) { return valid_entry(item) ? KLMR_FX_TYPES[item->aidx] : 0; }

int32_t KLMR_feat_ext2int_float(const KLMR_feat *item, float x) {
  if (!item) return 0;
  /* Truncated toward zero in double (0.29 at precision 2 gives 28, as the
   * single-precision 0.29 lies just below it), saturated to int32. */
  double v = (double)x * scale(item);
  // NaN is the one value unequal to itself. It and the out-of-range values are handled before the
  // cast, whose result would otherwise be undefined.
  if (v != v) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return (int32_t)v;
}

float KLMR_feat_int2ext_float(const KLMR_feat *item, int32_t v) {
  if (!item) return 0.0f;
  // Digits lost by truncation do not return: 0.29 stored as 28 at precision 2 comes back as 0.28.
  return (float)((double)v / scale(item));
}

int32_t KLMR_feat_ext2int_dict(const KLMR_feat *item, const char *text) {
  if (!item || !item->dict || !text) return 0;
  return KLUX_dict_lookup_word(item->dict, text, (int)strlen(text));
}

const char *KLMR_feat_int2ext_dict(const KLMR_feat *item, int32_t v) {
  if (!item || !item->dict) return KLUX_HYPHEN;
  const char *text = KLUX_dict_lookup_index(item->dict, v);
  // An unknown id or an empty entry both read as a hyphen, so callers can print the result without
  // a null test.
  return (text && text[0]) ? text : KLUX_HYPHEN;
}

void KLMR_featmgr_set_diag(const KLMR_feat *item, KLMR_diag *record, int32_t v) {
  if (!record || !valid_entry(item)) return;
  int type = KLMR_FX_TYPES[item->aidx];
  // The value fields of other types are left untouched, so a reader has to choose the field by
  // type.
  record->type = type;
  if (type == KLMR_FX_TYPE_DICT)
    record->text = KLMR_feat_int2ext_dict(item, v);
  else if (type == KLMR_FX_TYPE_FIXED)
    record->fval = KLMR_feat_int2ext_float(item, v);
  else
    record->ival = v;
  record->label = KLMR_FX_LBL[item->aidx];
}

KLMR_diag *KLMR_diag_new(int n) {
  if (n < 0) return nullptr;
  // Zero records still allocate one, which keeps null for a negative n or lack of memory.
  return static_cast<KLMR_diag *>(KLUX_calloc(sizeof(KLMR_diag), (size_t)(n > 0 ? n : 1)));
}

void KLMR_diag_clear(KLMR_diag *d, int n) {
  if (d && n > 0) memset(d, 0, sizeof(KLMR_diag) * (size_t)n);
}

void KLMR_diag_delete(KLMR_diag *d) { KLUX_free(d); }

// The array does not carry its length, so the caller keeps i below the count it allocated.
KLMR_diag *KLMR_diag_val(KLMR_diag *d, int i) { return (d && i >= 0) ? d + i : nullptr; }

void TEMP_print_feature_architecture(KLMR_voice *voice) {
  KLMR_featmgr *fm = manager(voice);
  if (!fm) return;
  static const char *const kTypeNames[] = {"fixed_point", "integer", "index", "dictionary", "boolean"};
  for (int k = 0; k < fm->no_feats; k++) {
    const KLMR_feat *item = &fm->items[k];
    if (!valid_entry(item)) continue;
    int type = KLMR_FX_TYPES[item->aidx];
    // Catalogue types count from 1, so type 4 picks kTypeNames[3], "dictionary".
    const char *tname = (type >= 1 && type <= 5) ? kTypeNames[type - 1] : "(null)";
    printf("%s aidx:%d fidx:%d width:%d bidx:%d %s %d %d\n", KLMR_FX_LBL[item->aidx], item->aidx, item->fidx,
           KLMR_FX_WIDTH[item->aidx], item->bidx, tname, item->precision, item->dict_kind);
  }
}

float KLMR_hz2midi(int n, float hz) {
  float y = (float)n * hz;
  // Written as a negated comparison so that NaN also returns 0, along with products below 20,
  // before the logarithm is taken.
  if (!(y >= 20.0f)) return 0.0f;
  // Twelve steps per octave: n = 1 and hz = 440 give 440 / 6.875 = 64, log2 = 6, and 72 - 3 = 69.
  return (float)(12.0 * log2((double)y / 6.875) - 3.0);
}

}  // extern "C"
