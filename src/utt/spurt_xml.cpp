/* Utterance XML reader: turns the text of a "spurt" document into words,
 * element records, attribute pairs, tag instances, pauses and marks, and
 * answers attribute searches over them. */
#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "src/voice/voice.h"
#include "src/utt/error.h"
#include "src/utt/spurt_private.h"
#include "toolkit/c_locale.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/oswrappers.h"

extern "C" {
const char *const KLMR_XML_TAGS_LBL[5] = {"lex", "usel", "sig", "spurt", "qvaudio"};
const char *const KLMR_XML_ATTRIB_LBL[28] = {
    "phonemes", "dur_tgt",  "f0_tgt",   "nrg_tgt",   "dur_force", "f0_force",    "nrg_force",
    "pitch",    "pitchvar", "speed",    "speedvar",  "loudness",  "loudnessvar", "amplitude",
    "f0",       "f0range",  "f0contour", "rate",     "duration",  "tkid",        "audio",
    "pos",      "id",       "panning",  "fadeout",   "loop",      "seq",         "overlap"};
// _bmoffset_name looks these three names up with the fixed lengths 4, 4 and 6, so a changed
// spelling needs its length changed there too.
const char *const KLMR_XML_BOOKMARK = "mark";
const char *const KLMR_XML_NAME = "name";
const char *const KLMR_XML_OFFSET = "offset";
}

namespace {

/* Grows an array by step elements (zero-filled); 0 when memory runs out. */
template <typename T>
int grow(T **arr, int32_t *cap, int step) {
  // The old size is passed along so that only the added part is zeroed. The array pointer and
  // capacity are written after success only, so a failed call leaves both as they were.
  size_t old = sizeof(T) * (size_t)*cap;
  T *p = static_cast<T *>(klux_realloc_zeroed(*arr, old, old + sizeof(T) * (size_t)step));
  if (!p) return 0;
  *arr = p;
  *cap += step;
  return 1;
}

int dict_word(const KLUX_dict *d, const char *s, int len) {
  // A missing dictionary or an empty name gives 0, which callers read as "not found". This lets
  // them pass a voice dictionary that may be absent.
  if (!d || len < 1) return 0;
  return KLUX_dict_lookup_word(d, s, len);
}

/* Element-name id: the voice's XDICT id, else the utterance's own. */
int element_id(const KLMR_spurt *spurt, const char *name, int len) {
  // The voice is asked first, the same order in which _startElement assigns ids, so a closing tag
  // or a search finds the id its opening tag was stored under.
  int id = dict_word(spurt->voice->xdict, name, len);
  return id ? id : dict_word(spurt->xdict, name, len);
}

// Same order as element_id, matching the way _addAtt assigns attribute ids.
int attrib_id(const KLMR_spurt *spurt, const char *name, int len) {
  int id = dict_word(spurt->voice->adict, name, len);
  return id ? id : dict_word(spurt->adict, name, len);
}

void oom(KLMR_spurt *spurt) { KLMR_error_log(spurt->error, "XML_Parse: out of memory\n"); }

/* Appends (position -1) or inserts a tag instance; its index, or -1. */
int _addTag(KLMR_spurt *spurt, int element, int state, int position) {
  // Room for one more is made before anything moves, since the shift below writes one element past
  // the current end.
  if (spurt->no_tinst >= spurt->tinst_cap &&
      !grow(&spurt->tinst, &spurt->tinst_cap, KLMR_SPURT_INST_STEP)) {
    oom(spurt);
    return -1;
  }
  int at = position;
  if (at < 0 || at > spurt->no_tinst) at = spurt->no_tinst;
  // Instances from the insertion point on move up by one index. Word ranges and pending_first are
  // not adjusted here, so a caller that inserts must make sure no other range lies at or beyond
  // that point.
  memmove(&spurt->tinst[at + 1], &spurt->tinst[at],
          sizeof(KLMR_spurt_tinst) * (size_t)(spurt->no_tinst - at));
  spurt->tinst[at].state = state;
  spurt->tinst[at].tag = element;
  spurt->no_tinst++;
  return at;
}

/* Appends an attribute pair; its slot, or -1. */
int _addAtt(KLMR_spurt *spurt, const char *name, const char *value) {
  int nlen = (int)strlen(name);
  int nid = dict_word(spurt->voice->adict, name, nlen);
  // A name the voice does not know is logged but still kept, under an id from the utterance's own
  // dictionary, so that searches can find it.
  if (!nid) {
    nid = KLUX_dict_add_entry(spurt->adict, name, nlen);
    KLMR_error_log3(spurt->error, "Unknown XML Attribute:", name, "\n");
  }
  int vid = KLUX_dict_add_entry(spurt->vdict, value, (int)strlen(value));
  // A pair takes two cells, name id then value id, so two must be free. no_atts and att_first
  // count cells, while an element's att_no counts pairs.
  if (spurt->att_cap - spurt->no_atts < 2 &&
      !grow(&spurt->atts, &spurt->att_cap, KLMR_SPURT_ATT_STEP)) {
    oom(spurt);
    return -1;
  }
  int slot = spurt->no_atts;
  spurt->atts[slot] = nid;
  spurt->atts[slot + 1] = vid;
  spurt->no_atts += 2;
  return slot;
}

/* Adds one pair to the element just appended (the last element record). */
void add_element_att(KLMR_spurt *spurt, const char *name, const char *value) {
  int slot = _addAtt(spurt, name, value);
  if (slot < 0) return;
  KLMR_spurt_tag *t = &spurt->tags[spurt->no_tags - 1];
  // An element stores only its first slot and a count, so its pairs must be contiguous; all of
  // them have to be added before the next element is recorded. A pair lost to lack of memory moves
  // nothing and leaves no gap.
  if (t->att_no == 0) t->att_first = slot;
  t->att_no++;
}

int _addWord(KLMR_spurt *spurt, const char *text, int len) {
  if (spurt->no_words >= spurt->word_cap &&
      !grow(&spurt->words, &spurt->word_cap, KLMR_SPURT_WORD_STEP)) {
    oom(spurt);
    return -1;
  }
  int id = 0;
  // With build 1 a new word is added to the voice's dictionary itself. Otherwise that dictionary
  // is only searched, and unknown words go to the utterance's own one.
  if (spurt->build == 1 && spurt->voice->wdict) id = KLUX_dict_add_entry(spurt->voice->wdict, text, len);
  if (!id) id = dict_word(spurt->voice->wdict, text, len);
  if (!id) id = KLUX_dict_add_entry(spurt->wdict, text, len);

  int w = spurt->no_words;
  KLMR_spurt_words *wd = &spurt->words[w];
  memset(wd, 0, sizeof *wd);
  wd->wid = id;
  /* The word's range starts where the pending instances start (or at the
   * end of the array), also when it stays empty, so that empty elements
   * attached later extend it in place. */
  int pos = spurt->pending_no > 0 ? spurt->pending_first : spurt->no_tinst;
  // The pending elements opened since the last word become the start of this word's range; the
  // ones carried over from the previous word are put in front of them below.
  wd->tinst_first = pos;
  wd->tinst_no = spurt->pending_no;
  spurt->no_words++;

  if (w > 0) {
    /* Elements still open on the previous word continue on this one. */
    int pf = spurt->words[w - 1].tinst_first, pn = spurt->words[w - 1].tinst_no;
    if (pf + pn > pos) pn = pos - pf; /* never read what the inserts shift */
    int at = pos;
    for (int i = 0; i < pn; i++) {
      int src = pf + i;
      if (src < 0 || src >= spurt->no_tinst) break;
      int st = spurt->tinst[src].state;
      // Only elements not yet closed carry on; those in the END, STARTEND or EMPTY state stop at
      // the previous word.
      if (st != KLMR_TAG_START && st != KLMR_TAG_MID) continue;
      // Inserting at pos or later shifts only this word's own instances, so earlier ranges stay
      // valid. Example: word 0 holds open a at index 0 and b is pending at 1. The copy of a goes
      // in at 1, b moves to 2, and the new word covers 1 and 2.
      if (_addTag(spurt, spurt->tinst[src].tag, KLMR_TAG_MID, at) < 0) break;
      spurt->words[w].tinst_no++;
      at++;
    }
  }
  // The pending instances now belong to the word. Left set, they would be given to the next word
  // as well.
  spurt->pending_first = 0;
  spurt->pending_no = 0;
  return w;
}

/* A whitespace run or a tag ends the word being collected. */
void end_word(KLMR_spurt *spurt) {
  // Runs of whitespace and neighbouring tags call this with nothing collected; the length test
  // keeps them from making empty words.
  const char *t = KLUX_dystr_cstr(spurt->word);
  int n = t ? (int)strlen(t) : 0;
  if (n > 0) _addWord(spurt, t, n);
  KLUX_dystr_clear(spurt->word);
}

/* Adds a break's time to the pause so far, capping the total. */
void add_pause(KLMR_spurt *spurt, float *pause, double t) {
  // Summed in double and capped before storing: 0.5 already there plus a break of 0.25 gives 0.75.
  double total = (double)*pause + t;
  if (total > KLMR_SPURT_MAX_PAUSE) {
    KLMR_error_log(spurt->error, "XML_Parse: total pause capped at 60 seconds\n");
    total = KLMR_SPURT_MAX_PAUSE;
  }
  *pause = (float)total;
}

void read_break(KLMR_spurt *spurt, const char **attrs) {
  double time = 0.0;
  // Used when the break has no type or a refused one.
  int type = 4;
  for (int i = 0; attrs && attrs[i] && attrs[i + 1]; i += 2) {
    const char *name = attrs[i], *value = attrs[i + 1];
    if (!strcmp(name, "time")) {
      double t = tess_strtod_c(value, NULL);
      // A refused time counts as 0, so the break still records its type but adds no pause.
      if (!isfinite(t) || t < 0.0) {
        KLMR_error_log3(spurt->error, "XML_Parse: break time refused: ", value, "\n");
        t = 0.0;
      }
      time = t;
    } else if (!strcmp(name, "type")) {
      errno = 0;
      long v = strtol(value, NULL, 10);
      if (errno || v < 0 || v > 4) {
        KLMR_error_log3(spurt->error, "XML_Parse: break type refused: ", value, "\n");
      } else {
        type = (int)v;
      }
    }
  }
  // Before the first word, breaks lengthen the opening pause and the latest type wins. After it
  // they add to pst_pau, and the first type recorded is kept.
  if (spurt->no_words == 0) {
    add_pause(spurt, &spurt->pre_pau, time);
    spurt->pre_break = type;
  } else {
    add_pause(spurt, &spurt->pst_pau, time);
    if (spurt->pst_break == -1) spurt->pst_break = type;
  }
}

/* Moves the last tag instance (index e) to position pos, shifting the
 * instances from pos up by one. */
void move_last_to(KLMR_spurt *spurt, int e, int pos) {
  if (pos >= e) return;
  // The last instance is saved first because the shift overwrites its slot. With pos 5 and e 6,
  // the instance at 5 moves to 6 and the saved one lands at 5.
  KLMR_spurt_tinst keep = spurt->tinst[e];
  memmove(&spurt->tinst[pos + 1], &spurt->tinst[pos], sizeof(KLMR_spurt_tinst) * (size_t)(e - pos));
  spurt->tinst[pos] = keep;
}

}  // namespace

void _charHandler(void *user, const char *text, int len) {
  KLMR_spurt *spurt = static_cast<KLMR_spurt *>(user);
  // Text may arrive in pieces. Non-blank runs are appended to the shared word buffer and the word
  // ends only at whitespace or a tag, so "hel" followed by "lo" makes one word.
  int i = 0;
  while (i < len && text[i]) {
    int ws = KLUX_strlen_ws(text + i, len - i);
    if (ws > 0) {
      end_word(spurt);
      i += ws;
      continue;
    }
    int nws = KLUX_strlen_nws(text + i, len - i);
    if (nws <= 0) break;
    KLUX_dystr_append(spurt->word, text + i, nws);
    i += nws;
  }
}

void _startElement(void *user, const char *name, const char **attrs) {
  KLMR_spurt *spurt = static_cast<KLMR_spurt *>(user);
  // Must come before the element is recorded, so that text ahead of the tag becomes a word of its
  // own and the element is not attached to it.
  end_word(spurt);
  // These two names and "break" leave no element record. A break is turned directly into pause
  // time and type.
  if (!strcmp(name, "pause") || !strcmp(name, "speech")) return;
  if (!strcmp(name, "break")) {
    read_break(spurt, attrs);
    return;
  }
  int nlen = (int)strlen(name);
  int id = dict_word(spurt->voice->xdict, name, nlen);
  if (!id) {
    id = KLUX_dict_add_entry(spurt->xdict, name, nlen);
    KLMR_error_log3(spurt->error, "Unknown XML:", name, "\n");
  }
  if (spurt->no_tags >= spurt->tag_cap && !grow(&spurt->tags, &spurt->tag_cap, KLMR_SPURT_TAG_STEP)) {
    oom(spurt);
    return;
  }
  // The record is appended before its attributes because add_element_att writes to the last
  // record.
  KLMR_spurt_tag *t = &spurt->tags[spurt->no_tags++];
  t->name = id;
  t->att_first = 0;
  t->att_no = 0;
  for (int i = 0; attrs && attrs[i] && attrs[i + 1]; i += 2) add_element_att(spurt, attrs[i], attrs[i + 1]);

  if (!strcmp(name, KLMR_XML_BOOKMARK)) {
    char buf[32];
    // A mark remembers the pause collected so far on its side of the words, stored as an extra
    // "offset" attribute. After a 0.5 second opening break it gets the text for 0.5 with 3
    // decimals, which _bmoffset_name reads back.
    float pause = spurt->no_words == 0 ? spurt->pre_pau : spurt->pst_pau;
    KLUX_ftoa(buf, 30, 3, 'f', pause);
    add_element_att(spurt, KLMR_XML_OFFSET, buf);
  }
  // The root keeps its record and attributes but gets no instance, so it belongs to no word. Its
  // attributes are found by searching with word -1.
  if (!strcmp(name, "spurt")) return;

  int at = _addTag(spurt, spurt->no_tags - 1, KLMR_TAG_START, -1);
  if (at < 0) return;
  // Pending instances form one run at the end of the array, so a start index and a count describe
  // them until the next word takes them over.
  if (spurt->pending_no == 0) spurt->pending_first = at;
  spurt->pending_no++;
}

void _endElement(void *user, const char *name) {
  KLMR_spurt *spurt = static_cast<KLMR_spurt *>(user);
  // The word before the closing tag must be stored first: it takes over the pending instances, and
  // the closing tag then finds its element on that word.
  end_word(spurt);
  if (!strcmp(name, "spurt") || !strcmp(name, "pause") || !strcmp(name, "speech") ||
      !strcmp(name, "break"))
    return;
  int id = element_id(spurt, name, (int)strlen(name));
  if (!id) return;

  if (spurt->pending_no > 0) {
    // The last pending instance is the most recently opened element. If the names match, it closed
    // before any word came.
    int e = spurt->pending_first + spurt->pending_no - 1;
    if (e < spurt->no_tinst && spurt->tinst[e].tag >= 0 && spurt->tinst[e].tag < spurt->no_tags &&
        spurt->tags[spurt->tinst[e].tag].name == id) {
      /* Opened and closed with no word inside. */
      spurt->tinst[e].state = KLMR_TAG_EMPTY;
      spurt->pending_no--;
      // The closed element is moved ahead of those still open, so the open ones stay one run. In
      // <a><b/> with a at 5 and b at 6, b goes to 5, a to 6, and pending_first becomes 6.
      int pos = spurt->pending_no > 0 ? spurt->pending_first : e;
      move_last_to(spurt, e, pos);
      if (spurt->pending_no > 0) spurt->pending_first++;
      if (spurt->no_words > 0) {
        KLMR_spurt_words *wd = &spurt->words[spurt->no_words - 1];
        // Slot pos directly follows the last word's range, so counting one more includes the
        // element. An empty range takes pos as its start.
        if (wd->tinst_no == 0) wd->tinst_first = pos;
        wd->tinst_no++;
      } else {
        /* Before the first word it belongs to the opening pause, also while
         * other elements are still open. */
        if (spurt->pre_no == 0) spurt->pre_first = pos;
        spurt->pre_no++;
      }
      return;
    }
  }

  if (spurt->no_words > 0) {
    const KLMR_spurt_words *wd = &spurt->words[spurt->no_words - 1];
    // Searched from the end so that, with nested elements of the same name, the innermost open one
    // is closed first.
    for (int i = wd->tinst_no - 1; i >= 0; i--) {
      int k = wd->tinst_first + i;
      if (k < 0 || k >= spurt->no_tinst) continue;
      KLMR_spurt_tinst *ti = &spurt->tinst[k];
      if (ti->tag < 0 || ti->tag >= spurt->no_tags || spurt->tags[ti->tag].name != id) continue;
      // Opened on this same word, so it both starts and ends here. For one word inside <a>, START
      // becomes STARTEND.
      if (ti->state == KLMR_TAG_START) {
        ti->state = KLMR_TAG_STARTEND;
        return;
      }
      // Opened on an earlier word and carried here. For <a>x y</a>, x keeps START while the copy
      // on y turns from MID to END.
      if (ti->state == KLMR_TAG_MID) {
        ti->state = KLMR_TAG_END;
        return;
      }
    }
    // A closing tag that matches nothing open on the last word is ignored.
    return;
  }

  // Reached only before the first word, when the name is not that of the last pending element.
  // Every pending instance with this name is marked, with no stop at the first.
  for (int i = 0; i < spurt->pending_no; i++) {
    int k = spurt->pending_first + i;
    if (k < 0 || k >= spurt->no_tinst) break;
    KLMR_spurt_tinst *ti = &spurt->tinst[k];
    if (ti->tag < 0 || ti->tag >= spurt->no_tags || spurt->tags[ti->tag].name != id) continue;
    if (ti->state == KLMR_TAG_START)
      ti->state = KLMR_TAG_STARTEND;
    else if (ti->state != KLMR_TAG_STARTEND)
      ti->state = KLMR_TAG_END;
  }
}

float _bmoffset_name(const KLMR_spurt *spurt, int instance, const char **name) {
  // Cleared before any check so that each early return leaves NULL in *name.
  if (name) *name = NULL;
  if (!spurt || instance < 0 || instance >= spurt->no_tinst) return 0.0f;
  int el = spurt->tinst[instance].tag;
  if (el < 0 || el >= spurt->no_tags) return 0.0f;
  // A mark is recognised only through the voice's dictionary; without an entry there, every
  // instance answers 0.
  int mark = dict_word(spurt->voice->xdict, KLMR_XML_BOOKMARK, 4);
  const KLMR_spurt_tag *t = &spurt->tags[el];
  if (!mark || t->name != mark) return 0.0f;
  int nid = dict_word(spurt->voice->adict, KLMR_XML_NAME, 4);
  // The offset may have been stored under an id from the utterance's own dictionary, so both
  // dictionaries are tried.
  int oid = attrib_id(spurt, KLMR_XML_OFFSET, 6);
  float offset = 0.0f;
  int found_name = 0, found_offset = 0;
  for (int a = 0; a < t->att_no; a++) {
    // Pairs lie two cells apart: att_first 6 puts the second pair at slot 8.
    int slot = t->att_first + 2 * a;
    if (slot < 0 || slot + 1 >= spurt->no_atts) break;
    int aid = spurt->atts[slot];
    const char *v = KLUX_dict_lookup_index(spurt->vdict, spurt->atts[slot + 1]);
    if (nid && aid == nid && !found_name) {
      if (name) *name = v;
      found_name = 1;
    } else if (oid && aid == oid && !found_offset) {
      double d = tess_strtod_c(v, NULL);
      // Values that are not finite, negative or above 1e6 are passed over, leaving the result at
      // 0.
      if (isfinite(d) && d >= 0.0 && d <= 1e6) offset = (float)d;
      found_offset = 1;
    }
  }
  return offset;
}

namespace {

/* Whether c may follow the root's name "spurt" in its start tag. */
bool ends_root_name(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>'; }

/* The root's start tag: "<spurt" followed by a blank, tab, carriage return,
 * line feed or ">" within the n bytes of xml, so a root without attributes
 * or with its attributes on the next line is found, and "<spurtx" is not
 * the root.  NULL when there is none. */
const char *find_root(const char *xml, int n) {
  static const char kRoot[] = "<spurt";
  const int k = (int)sizeof kRoot - 1;
  for (int i = 0; i + k < n; i++)
    if (xml[i] == '<' && memcmp(xml + i, kRoot, (size_t)k) == 0 && ends_root_name(xml[i + k]))
      return xml + i;
  return NULL;
}

}  // namespace

extern "C" {

const char *KLMR_spurt_parse(KLMR_spurt *spurt, const char *xml, int len) {
  if (!spurt || !xml) return KLUX_EMPTY_STRING;
  if (spurt->status != KLMR_SPURT_EMPTY) {
    KLMR_error_log(spurt->error, "XML_Parse: Spurt not empty\n");
    return KLUX_EMPTY_STRING;
  }
  /* The text ends at len bytes or at a NUL, whichever comes first. */
  int n = len < 0 ? (int)strnlen(xml, 0x7fffffff) : (int)strnlen(xml, (size_t)len);
  const char *start = find_root(xml, n);
  if (!start) return KLUX_EMPTY_STRING;
  int off = (int)(start - xml);

  spurt->status = KLMR_SPURT_XML_START;
  KLUX_dystr_clear(spurt->word);
  KLUX_tpxml_parse(spurt->xml, start, n - off, 1);
  /* Text after the last tag is not a word. */
  KLUX_dystr_clear(spurt->word);
  spurt->status = KLMR_SPURT_XML_END;
  return start;
}

const char *KLMR_spurt_search_tag_attrib_type(KLMR_spurt *spurt, int word, const char *tag, int tlen,
                                              const char *attr, int alen, int *state) {
  // Lets the code below write the state without testing for a caller who passed NULL.
  int dummy;
  if (!state) state = &dummy;
  *state = KLMR_TAG_EMPTY;
  if (!spurt || !tag || !attr) return KLUX_EMPTY_STRING;
  if (word < -1 || word >= spurt->no_words) return KLUX_EMPTY_STRING;
  /* A name ends at its length or at a NUL, whichever comes first. */
  tlen = tlen < 0 ? (int)strlen(tag) : (int)strnlen(tag, (size_t)tlen);
  alen = alen < 0 ? (int)strlen(attr) : (int)strnlen(attr, (size_t)alen);
  int eid = element_id(spurt, tag, tlen);
  int aid = attrib_id(spurt, attr, alen);
  // Only an unknown element ends the search here; an unknown attribute goes on, so that the state
  // is still reported.
  if (!eid) return KLUX_EMPTY_STRING;

  /* An attribute name no dictionary knows is on no element, but the word's
   * instances of the element still report their state. */
  auto find_att = [&](const KLMR_spurt_tag *t) -> const char * {
    if (!aid) return NULL;
    for (int a = 0; a < t->att_no; a++) {
      int slot = t->att_first + 2 * a;
      if (slot < 0 || slot + 1 >= spurt->no_atts) break;
      if (spurt->atts[slot] == aid) return KLUX_dict_lookup_index(spurt->vdict, spurt->atts[slot + 1]);
    }
    return NULL;
  };

  // Looks through the element records of the whole document in order, including the root, and
  // returns the first that has the attribute. *state stays KLMR_TAG_EMPTY because no instance is
  // consulted.
  if (word == -1) {
    for (int e = 0; e < spurt->no_tags; e++) {
      if (spurt->tags[e].name != eid) continue;
      const char *v = find_att(&spurt->tags[e]);
      if (v) return v;
    }
    return KLUX_EMPTY_STRING;
  }
  const KLMR_spurt_words *wd = &spurt->words[word];
  // An instance without the attribute does not end the search. *state therefore belongs to the
  // instance whose value is returned or, if none has one, to the last matching instance.
  for (int i = 0; i < wd->tinst_no; i++) {
    int k = wd->tinst_first + i;
    if (k < 0 || k >= spurt->no_tinst) break;
    int el = spurt->tinst[k].tag;
    if (el < 0 || el >= spurt->no_tags || spurt->tags[el].name != eid) continue;
    *state = spurt->tinst[k].state;
    const char *v = find_att(&spurt->tags[el]);
    if (v) return v;
  }
  return KLUX_EMPTY_STRING;
}

const char *KLMR_spurt_search_tag_attrib(KLMR_spurt *spurt, int word, const char *tag, int tlen,
                                         const char *attr, int alen, int *absent) {
  int state = KLMR_TAG_EMPTY;
  const char *v = KLMR_spurt_search_tag_attrib_type(spurt, word, tag, tlen, attr, alen, &state);
  // Taken from the state and not from the value: an element open on the word but lacking the
  // attribute gives 0 together with an empty string.
  if (absent) *absent = state == KLMR_TAG_EMPTY ? 1 : 0;
  return v;
}

}  // extern "C"
