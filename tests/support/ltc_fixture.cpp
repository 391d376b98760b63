// Random small voices and utterances for the lattice; see ltc_fixture.h.
#include "support/ltc_fixture.h"

#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "src/cost/cf.h"
#include "src/features/features.h"
#include "src/search/prune.h"
#include "src/utt/spurt_private.h"
#include "support/feat_fixture.h"
#include "support/spurt_fixture.h"
#include "support/voice_fixture.h"
#include "toolkit/oswrappers.h"

namespace {

// Builds small random voices with a cost model, random word lists and utterances with target rows,
// and runs the lattice over them column by column. A voice is filled in a fixed order: phones,
// features, token rows, cost functions, finalisation. Utterances write the same run feature
// columns that the token rows use, so they need a voice that declares them. Values are drawn in
// sequence from generators that the caller passes or seeds, so adding or removing one draw changes
// those after it. Token rows can also be moved to a temporary file, and that call must be paired
// with the one that restores them.
int uni(std::mt19937 &rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// One feature to declare; an empty kind is passed on as a zero-length string.
struct Decl {
  const char *name, *kind;
  int precision;
};

const Decl kRun[] = {{"p1", "phone", 0}, {"p2", "phone", 0}, {"durp1", "", 3}, {"f0dh1", "", 1},
                     {"nrgp1", "", 2}};
const Decl kBuild[] = {{"lsfp1", "", 0}, {"lsfp2", "", 0}, {"srcs", "", 3},   {"srcm", "", 3},
                       {"srce", "", 3},  {"sptid", "", 0}, {"vce_p1", "", 0}, {"vce_p2", "", 0},
                       {"f0p1", "", 1},  {"f0p2", "", 1},  {"lsf12p1", "", 0}, {"lsf12p2", "", 0},
                       {"kijp1", "", 0},  {"kijp2", "", 0}};

// Column of a feature that must exist: a missing one aborts the program, so optional features have
// to be looked up with KLMR_feat_featstr first.
int off(KLMR_voice *v, const char *name) {
  KLMR_feat *f = KLMR_feat_featstr(v, name, (int)strlen(name));
  if (!f) {
    fprintf(stderr, "lattice fixture: feature %s missing\n", name);
    abort();
  }
  return f->offset;
}

// Redraws duplicates and then sorts, so the n values are strictly increasing. The range holds 3901
// different values; a larger n would never finish. The row needs n columns from out onwards.
void increasing(std::mt19937 &rng, int32_t *out, int n) {
  std::vector<int> x;
  while ((int)x.size() < n) {
    int y = uni(rng, 100, 4000);
    if (std::find(x.begin(), x.end(), y) == x.end()) x.push_back(y);
  }
  std::sort(x.begin(), x.end());
  std::copy(x.begin(), x.end(), out);
}

/* sources[k - 1] is the stored "sptid" value of source "sk". */
void token_row(KLMR_voice *v, const LtcVoiceOptions &opts, const std::vector<int32_t> &sources,
               std::mt19937 &rng, int p1, int p2, int32_t *row) {
  int w = KLMR_featmgr_width(v);
  // The row buffer is reused between tokens, so columns not set below must not keep the previous
  // token's values.
  std::fill(row, row + w, 0);
  row[off(v, "p1")] = p1;
  row[off(v, "p2")] = p2;
  row[off(v, "durp1")] = uni(rng, 20, 300);
  row[off(v, "f0dh1")] = uni(rng, 700, 3000);
  row[off(v, "nrgp1")] = uni(rng, 0, 9000);
  increasing(rng, row + off(v, "lsfp1"), 6);
  increasing(rng, row + off(v, "lsfp2"), 6);
  // The start and end columns take only 0, 100 or 200, so one row's srce equals another's srcs
  // about one time in three. The middle value is 50, 150 or 250 and never equals either.
  row[off(v, "srcs")] = uni(rng, 0, 2) * 100;
  row[off(v, "srcm")] = uni(rng, 0, 2) * 100 + 50;
  row[off(v, "srce")] = uni(rng, 0, 2) * 100;
  // Stores the dictionary id, not the source number: a draw of 2 picks sources[1], the id of "s2".
  row[off(v, "sptid")] = sources[uni(rng, 1, opts.sources) - 1];
  row[off(v, "vce_p1")] = uni(rng, 0, 1);
  row[off(v, "vce_p2")] = uni(rng, 0, 1);
  row[off(v, "f0p1")] = uni(rng, 700, 3000);
  row[off(v, "f0p2")] = uni(rng, 700, 3000);
  increasing(rng, row + off(v, "lsf12p1"), 12);
  increasing(rng, row + off(v, "lsf12p2"), 12);
  row[off(v, "kijp1")] = uni(rng, 0, 1000);
  row[off(v, "kijp2")] = uni(rng, 0, 1000);
  if (opts.symbolic)
    for (const char *l : KLMR_SYMPRN_FLBLS)
      if (KLMR_feat_featstr(v, l, (int)strlen(l))) row[off(v, l)] = uni(rng, 1, 2);
}

// Stops with 0 at the first step that fails. Target functions name one column and leave post
// empty; join functions name the p2 column as pre and the p1 column as post.
int add_cf(KLMR_voice *v, const char *name, const char *dm, const char *pre, const char *post,
           const char *params, float weight, float scale) {
  if (!KLMR_cfmgr_add_cf(v, name, -1, dm, -1, pre, -1, post, (int)strlen(post), "", 0)) return 0;
  if (params[0] && !KLMR_cfmgr_set_params(v, name, -1, params, -1)) return 0;
  return KLMR_cfmgr_set_weights(v, name, -1, weight, scale);
}

}  // namespace

KLMR_voice *ltc_test_voice(const LtcVoiceOptions &opts) {
  KLMR_voice *v = KLMR_voice_new_empty();
  if (!v) return nullptr;
  KLMR_voice_set_unittype(v, opts.unittype);
  const char *phones[] = {"a", "b", "c", "d"};
  for (const char *p : phones)
    KLMR_voice_set_phone(v, p, 1, "x", 1, "y", 1, "z", 1, 0, p[0] == 'a', 1, 0, 0, 0, 0, 0);
  spurt_test_add_xml_names(v);
  KLMR_voice_add_xmlatt(v, "variant", 7);
  KLMR_voice_finalise_model(v);
  KLMR_featmgr_add_featmgr(v, 40);
  for (const Decl &d : kRun) KLMR_featmgr_set_feat(v, d.name, -1, d.kind, (int)strlen(d.kind), d.precision);
  if (opts.symbolic)
    for (const char *l : KLMR_SYMPRN_FLBLS) feat_test_declare(v, l);  // the catalogue lacks s0p2, s3p3
  for (const Decl &d : kBuild) KLMR_featmgr_set_feat(v, d.name, -1, d.kind, (int)strlen(d.kind), d.precision);
  /* The value dictionary of "sptid" is shared with other features: rows
   * store the ids it gives the source names. */
  KLMR_feat *spt = KLMR_feat_featstr(v, "sptid", 5);
  std::vector<int32_t> sources;
  // At least one source is added, even when the options ask for none.
  for (int i = 1; i <= std::max(opts.sources, 1); i++) {
    char id[16];
    snprintf(id, sizeof id, "s%d", i);
    // An id of 0 counts as failure here, which also covers a missing feature or dictionary.
    int value = spt && spt->dict ? KLUX_dict_add_entry(spt->dict, id, (int)strlen(id)) : 0;
    if (value == 0) {
      fprintf(stderr, "lattice fixture: source %s not added\n", id);
      abort();
    }
    sources.push_back(value);
  }
  std::mt19937 rng(opts.seed);
  // The spare element keeps the buffer non-empty whatever the width.
  std::vector<int32_t> row(KLMR_featmgr_width(v) + 1);
  for (int p1 = 0; p1 <= v->no_rphones; p1++)
    for (int c = 0; c < v->no_sunits; c++) {
      // A fixed count of 0 or more, including 0 itself, takes no draw; a negative one selects a
      // random count between the two limits, both included.
      int n = opts.tokens_of_type >= 0 ? opts.tokens_of_type : uni(rng, opts.min_tokens, opts.max_tokens);
      // A negative empty_row matches no row. Emptying a row also skips its token draws, so the
      // rows after it get other values than with the same seed and no empty row.
      if (p1 == opts.empty_row) n = 0;
      for (int k = 0; k < n; k++) {
        token_row(v, opts, sources, rng, p1, opts.unittype == 0 ? c : p1, row.data());
        tess_fixture_add_token(v, p1, c, row.data());
      }
    }
  tess_fixture_finish(v);

  // Without a cost manager the caller still gets the finished voice, with no cost functions or tij
  // costs.
  if (!KLMR_cfmgr_add_cfmgr(v, 20, 1, 1)) return v;
  // Tokens of one type share p1 and differ in these columns only by two 0/1 values. That leaves
  // four combinations, so among five tokens of a type at least two look the same to this model.
  if (opts.coarse) {
    add_cf(v, "tgtp1", "eqs", "p1", "", "", 1.0f, 1.0f);
    add_cf(v, "tgtvce", "eqs", "vce_p1", "", "", 1.0f, 1.0f);
    add_cf(v, "joinvce", "eqs", "vce_p2", "vce_p1", "", 1.0f, 1.0f);
  } else {
    add_cf(v, "tgtdurp1", "abs", "durp1", "", "", 1.0f, 0.1f);
    add_cf(v, "tgtf0p1", "absst", "f0dh1", "", "", 0.5f, 1.0f);
    add_cf(v, "tgtnrgp1", "sqrn", "nrgp1", "", "", 1.0f, 1.0f);
    add_cf(v, "tgtp1", "eqs", "p1", "", "", 2.0f, 1.0f);
    if (opts.rules) {
      add_cf(v, "tgtf0p1x", "tgtp", "f0dh1", "", "min=-20 max=20 mingrad=5 maxgrad=10", 1.0f, 1.0f);
      add_cf(v, "tgtdurp1x", "tgtp", "durp1", "", "min=-20 max=20 mingrad=5 maxgrad=10", 1.0f, 1.0f);
      add_cf(v, "tgtnrgp1x", "tgtp", "nrgp1", "", "min=-20 max=20 mingrad=5 maxgrad=10", 1.0f, 1.0f);
    }
    add_cf(v, "joinlsf", "lsf", "lsfp2", "lsfp1", "", 1.0f, 100.0f);
    add_cf(v, "joinf0", "absst", "f0p2", "f0p1", "", 1.0f, 1.0f);
    if (opts.realistic) {
      add_cf(v, "joinlsf12", "lsf12", "lsf12p2", "lsf12p1", "", 0.5f, 100.0f);
      add_cf(v, "joinkij", "kij", "kijp2", "kijp1", "", 0.1f, 100.0f);
    }
  }
  // Multiples of 0.125 from 0 to 1 are exact in a float; a draw of 3 gives 0.375.
  for (const char *p : phones) KLMR_cfmgr_set_tij(v, p, -1, (float)uni(rng, 0, 8) * 0.125f);
  KLMR_voice_finalise_cfs(v);
  return v;
}

std::vector<std::vector<int>> ltc_test_words(std::mt19937 &rng, int max_phones) {
  int total = uni(rng, 1, max_phones);
  std::vector<std::vector<int>> words;
  while (total > 0) {
    // Capping at the remainder makes the word lengths add up to total: with 5 phones and draws of
    // 3 and 3, the words get 3 and 2. max_phones must be at least 1.
    int n = std::min(total, uni(rng, 1, 3));
    std::vector<int> w;
    for (int i = 0; i < n; i++) w.push_back(uni(rng, 1, 4));
    words.push_back(w);
    total -= n;
  }
  return words;
}

// Words parsed from xml are given phones in order, and further entries are appended as new words.
// Parsed words beyond the list get no phones here.
void ltc_test_utt(KLMR_spurt *s, const std::vector<std::vector<int>> &words, unsigned seed, const char *xml) {
  KLMR_spurt_clear(s);
  if (xml) KLMR_spurt_parse(s, xml, (int)strlen(xml));
  int parsed = s->no_words;
  for (size_t i = 0; i < words.size(); i++) {
    if ((int)i < parsed) {
      KLMR_spurt_words *w = &s->words[i];
      // Taken before the phones are added, so that it is the index of the word's first one.
      w->phone_first = s->no_phones;
      w->phone_no = (int)words[i].size();
      for (int id : words[i]) spurt_test_add_phone(s, (int)i, id);
      spurt_test_count_units(s);
    } else {
      spurt_test_add_word(s, "w", words[i]);
    }
  }
  KLMR_voice *v = s->voice;
  std::mt19937 rng(seed);
  for (int u = 0; u < s->no_units; u++) {
    int32_t *row = KLMR_spurt_tgt(s, u);
    if (!row) continue;
    // The target phones are drawn independently of the words' own phone ids, so the two usually
    // differ.
    row[off(v, "p1")] = uni(rng, 1, 4);
    row[off(v, "p2")] = uni(rng, 1, 4);
    row[off(v, "durp1")] = uni(rng, 20, 300);
    row[off(v, "f0dh1")] = uni(rng, 700, 3000);
    row[off(v, "nrgp1")] = uni(rng, 0, 9000);
    // This one label tells whether the voice was built with the symbolic features; without them no
    // draws are made.
    if (KLMR_feat_featstr(v, "fin_fsp2", 8))
      for (const char *l : KLMR_SYMPRN_FLBLS)
        if (KLMR_feat_featstr(v, l, (int)strlen(l))) row[off(v, l)] = uni(rng, 1, 2);
  }
  // Set by hand, because the rows were filled here and not by the feature step.
  s->status = KLMR_SPURT_FEAT_END;
}

// The in-memory rows are kept in the result, not freed, and the voice must get them back through
// ltc_test_restore. If no temporary file can be made, rows stays null and the voice is unchanged.
LtcDiskRows ltc_test_rows_to_disk(KLMR_voice *v) {
  LtcDiskRows d;
  char name[] = "/tmp/ltc_rowsXXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return d;
  d.path = name;
  FILE *f = fdopen(fd, "wb");
  const int64_t pad = 12;  // the rows start inside the file, not at 0
  int32_t zero[pad] = {};
  fwrite(zero, sizeof(int32_t), pad, f);
  fwrite(v->tk_rows, sizeof(int32_t), (size_t)v->tk_total * KLMR_featmgr_width(v), f);
  // Closing flushes the buffered rows, which must be in the file before anything reads it by path.
  fclose(f);
  d.rows = v->tk_rows;
  v->tk_rows = nullptr;
  v->tdat_on_disk = 1;
  // The offset is in bytes: 12 padding values of 4 bytes put the first row at 48.
  v->tdat_offset = (int32_t)(pad * 4);
  KLUX_free(v->path);
  // The extra byte is for the terminator, as the copy below takes only the characters.
  v->path = static_cast<char *>(KLUX_calloc(1, d.path.size() + 1));
  memcpy(v->path, d.path.c_str(), d.path.size());
  return d;
}

void ltc_test_restore(KLMR_voice *v, LtcDiskRows &d) {
  if (!d.rows) return;
  v->tk_rows = d.rows;
  v->tdat_on_disk = 0;
  unlink(d.path.c_str());
  // Makes a second call do nothing.
  d.rows = nullptr;
}

#include "src/search/lattice.h"
#include "src/search/rules.h"

// Returns the sum of what KLMR_ltcmgr_set_nominees reports from column 1 onwards, or 0 when there
// is no lattice. Each column's rules and target costs come before its join with the column to its
// left.
int ltc_test_run(KLMR_spurt *s) {
  KLMR_ltcmgr_reset(s);
  KLMR_ltcmgr_set_tkid(s);
  int converged = 0;
  int cols = s->ltcmgr ? s->ltcmgr->no_ltc : 0;
  for (int t = 0; t < cols; t++) {
    KLMR_ltcmgr_rules(s, t);
    KLMR_prnmgr_symprn(s, t);
    KLMR_ltcmgr_calc_tgt(s, t);
    if (t > 0) {
      KLMR_ltcmgr_calc_join(s, t);
      converged += KLMR_ltcmgr_set_nominees(s, t);
    }
  }
  // The loop sets nominees only from column 1, so a single-column lattice needs its own call; its
  // result is not counted.
  if (cols == 1) KLMR_ltcmgr_set_nominees(s, 0);
  return converged;
}
