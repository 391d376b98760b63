// Every run feature of the catalogue on small hand-made utterances: the
// values for every unit, the leading row (u = -1) and the trailing unit
// included, for a diphone and a half-phone voice.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "src/features/features.h"
#include "tests/support/feat_fixture.h"

namespace {

using Table = std::vector<std::pair<const char *, const char *>>;

// Extraction with >> skips runs of blanks, so the tables may be padded for alignment, and an empty
// text gives an empty vector. A value must not contain a blank itself; "5,3,7" stays one token.
std::vector<std::string> split(const char *text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// "san": one content word (class 1) of two syllables, s(onset) a(nucleus)
// stress 1, then n(nucleus) stress 0; pre break 2, post break 4.
std::vector<FeatWord> san() { return {{"san", 1, {{1, {{"s", 2}, {"a", 1}}}, {0, {{"n", 1}}}}}}; }

// Owns a voice and one spurt made from it through raw pointers, so an instance must not be copied:
// both copies would delete the same objects.
struct Utterance {
  KLMR_voice *voice = nullptr;
  KLMR_spurt *spurt = nullptr;
  // Builds everything in the order the steps depend on: the features are declared before the voice
  // is finished, and the spurt is made from the finished voice. The optional XML is parsed before
  // the words are filled in, and the features are computed last. A unittype of 0 gives diphones
  // and 2 gives half-phones. Tests that change spurt fields afterwards have to run KLMR_featmgr_fx
  // again to see the effect.
  Utterance(int unittype, const std::vector<FeatWord> &words, const char *xml = nullptr) {
    voice = feat_test_voice(unittype);
    feat_test_declare_all(voice, false);
    // Kept building: dictionary features enter their texts into the
    // voice's value dictionaries only then.
    feat_test_finish(voice, true);
    spurt = KLMR_spurt_new(voice);
    if (xml) KLMR_spurt_parse(spurt, xml, -1);
    feat_test_fill(spurt, words);
    KLMR_featmgr_fx(spurt);
  }
  ~Utterance() {
    // The spurt goes first because it was created from the voice.
    KLMR_spurt_delete(spurt);
    KLMR_voice_delete(voice);
  }
};

// Compares every label of the table over units -1 .. last.
void check(KLMR_spurt *s, const Table &table) {
  int units = KLMR_spurt_no_units(s);
  for (const auto &entry : table) {
    std::vector<std::string> want = split(entry.second);
    // One column more than there are units, because column 0 belongs to u = -1. With four units,
    // "- - - s a" puts "s" at unit 2. A mismatch returns from this function only, so the rows
    // after it are skipped while the calling test goes on.
    ASSERT_EQ((int)want.size(), units + 1) << entry.first;
    std::string got;
    for (int u = -1; u < units; u++) got += (u > -1 ? " " : "") + feat_test_value(s, entry.first, u);
    std::string expect;
    // Joins the words again with single blanks, so that padding in the table cannot cause a
    // difference and a failure prints the whole row at once.
    for (size_t i = 0; i < want.size(); i++) expect += (i ? " " : "") + want[i];
    EXPECT_EQ(got, expect) << entry.first;
  }
}

// Labels of the catalogue for which `pred` holds (run features only).
std::vector<std::string> labels(bool hp) {
  std::vector<std::string> out;
  for (int i = 0; i < KLMR_FX_NUM; i++) {
    std::string l = KLMR_FX_LBL[i];
    // rfind with position 0 can match only at the start, which makes it a prefix test. Of the 161
    // entries 18 are build features and 45 begin with "hp_", so true gives 45 labels and false
    // gives 98.
    if (!KLMR_FX_BUILD[i] && (l.rfind("hp_", 0) == 0) == hp) out.push_back(l);
  }
  return out;
}

// Ties the tables to the catalogue: a new run feature fails here until it has a row. Looking up an
// absent label in the map creates it with 0, so a missing row reports 0 and a row present in both
// tables reports 2.
void expect_complete(const Table &a, const Table &b, bool hp) {
  std::map<std::string, int> seen;
  for (const auto &e : a) seen[e.first]++;
  for (const auto &e : b) seen[e.first]++;
  for (const std::string &l : labels(hp)) EXPECT_EQ(seen[l], 1) << "label not in the table once: " << l;
}

// Diphone "san": units -1 0 1 2 3.
const Table kDiphonePhone = {
    {"p0", "- - - s a"},
    {"p1", "- - s a n"},
    {"p2", "- s a n -"},
    {"p3", "s a n - -"},
    {"p4", "a n - - -"},
    {"p0full", "0,0,0 0,0,0 0,0,0 5,3,7 6,0,0"},
    {"p3full", "5,3,7 6,0,0 7,0,0 0,0,0 0,0,0"},
    {"durp1", "0 0 62 125 187"},
    {"durp2", "0 62 125 187 0"},
    {"f0dh1", "0 0 110000 111000 112000"},
    {"f0dh2", "0 100000 101000 102000 0"},
    {"nrgp1", "0 0 2500 3500 4500"},
    {"nrgp2", "0 2500 3500 4500 0"},
    {"xphon", "0 0 1 0 0"},
    {"yphon", "0 0 1 0 0"},
    {"strc_sp1", "-1 -1 O1 N1 N1"},
    {"strc_sp2", "-1 O1 N1 N1 -1"},
    // syllables
    {"acc_sp2", "0 1 1 0 0"},
    {"acc_s0p2", "0 0 0 1 0"},
    {"acc_s3p2", "1 0 0 0 0"},
    {"str_sp1", "0 0 1 1 0"},
    {"str_sp2", "0 1 1 0 0"},
    {"str_s0p2", "0 0 0 1 0"},
    {"str_s3p2", "1 0 0 0 0"},
    {"sp1", "- - s_a s_a n"},
    {"sp2", "- s_a s_a n -"},
    {"s0p1", "- - - - s_a"},
    {"s3p2", "- n n - -"},
    {"sp2n", "0 2 2 1 0"},
    {"sp2nb", "0 2 1 1 0"},
    {"sp2nf", "0 1 2 1 0"},
    {"s0p2n", "0 0 0 2 1"},
    {"s3p2n", "2 1 1 0 0"},
    {"sp2fnb", "0 2 2 1 0"},
    {"sp2fnf", "0 1 1 2 0"},
    {"sp2wn", "0 2 2 2 0"},
    {"sp2wnb", "0 2 2 1 0"},
    {"sp2wnf", "0 1 1 2 0"},
    {"nuc_sp2", "- a a n -"},
    {"naccb_sp2", "0 1 1 1 0"},
    {"naccf_sp2", "0 1 1 2 0"},
    {"nstrb_sp2", "0 1 1 1 0"},
    {"nstrf_sp2", "0 1 1 2 0"},
    {"nnaccb_sp2", "0 1 1 0 0"},
    {"nnaccf_sp2", "0 0 0 1 0"},
    {"nnstrb_sp2", "0 0 0 0 0"},
    {"nnstrf_sp2", "0 0 0 1 0"},
    // words
    {"wp1", "- - san san san"},
    {"wp2", "- san san san -"},
    {"wp2n", "0 2 2 2 0"},
    {"w0p2n", "0 0 0 0 2"},
    {"w3p2n", "2 0 0 0 0"},
    {"wp2fnb", "0 1 1 1 0"},
    {"wp2fnf", "0 1 1 1 0"},
    {"bnd_w", "1 1 0 0 1"},
    {"pos_wp2", "- CONTENT CONTENT CONTENT -"},
    {"pos_w0p2", "- - - - CONTENT"},
    {"pos_w3p2", "CONTENT - - - -"},
    {"genre_wp1", "- - - - -"},
    {"genre_wp2", "- - - - -"},
    {"nconb_wp2", "0 0 0 0 0"},
    {"nconf_wp2", "0 1 1 1 0"},
    {"nnconb_wp2", "0 0 0 0 0"},
    {"nnconf_wp2", "0 0 0 0 0"},
    // utterance
    {"nsyl_fp2", "0 2 2 2 0"},
    {"nwrd_fp2", "1 1 1 1 1"},
    {"nsyl_up2", "2 2 2 2 2"},
    {"nwrd_up2", "1 1 1 1 1"},
    {"nsyl_f0p2", "-1 0 0 0 2"},
    {"nsyl_f2p2", "2 0 0 0 -1"},
    {"nwrd_f0p2", "-1 0 0 0 1"},
    {"nwrd_f2p2", "1 0 0 0 -1"},
    {"nphr_up2", "1 1 1 1 1"},
    {"nphr_up2nf", "1 1 1 1 1"},
    {"nphr_up2nb", "1 1 1 1 1"},
    {"endtone_fp2", "- L-L L-L L-L -"},
    {"fin_fsp2", "4 0 0 0 4"},
    {"ini_fsp1", "2 2 2 0 0"},
};

// Cluster features: p1 block bases (leading pause 100, phone k 1000 (k+1))
// and p2 bases (trailing pause 200) per unit -1 .. 3, plus the slot.
const Table kDiphoneCluster = {
    {"htscdurp1", "100 100 1000 2000 3000"},       {"htscdurp2", "200 1000 2000 3000 200"},
    {"htscf0p1", "103 103 1003 2003 3003"},        {"htscf0p2", "203 1003 2003 3003 203"},
    {"htscf0dh11", "104 104 1004 2004 3004"},      {"htscf0dh12", "105 105 1005 2005 3005"},
    {"htscf0dh21", "201 1001 2001 3001 201"},      {"htscf0dh22", "202 1002 2002 3002 202"},
    {"htscmcepp1", "108 108 1008 2008 3008"},      {"htscmcepp2", "208 1008 2008 3008 208"},
    {"htscmcepdh11", "109 109 1009 2009 3009"},    {"htscmcepdh12", "110 110 1010 2010 3010"},
    {"htscmcepdh21", "206 1006 2006 3006 206"},    {"htscmcepdh22", "207 1007 2007 3007 207"},
    {"htscapp1", "113 113 1013 2013 3013"},        {"htscapp2", "213 1013 2013 3013 213"},
    {"htscapdh11", "114 114 1014 2014 3014"},      {"htscapdh12", "115 115 1015 2015 3015"},
    {"htscapdh21", "211 1011 2011 3011 211"},      {"htscapdh22", "212 1012 2012 3012 212"},
};

// Half-phone "san": units -1 0 1 .. 7; phone b = -1 -1 0 0 1 1 2 2 3.
const Table kHalfPhone = {
    {"hp_h", "0 1 0 1 0 1 0 1 0"},
    {"hp_p1", "- - s s a a n n -"},
    {"hp_p0", "- - - - s s a a n"},
    {"hp_pp1", "- - - - - - s s a"},
    {"hp_p2", "s s a a n n - - -"},
    {"hp_p3", "a a n n - - - - -"},
    {"hp_d", "- s - a s n a - n"},
    {"hp_dur", "0 0 62 62 125 125 187 187 0"},
    {"hp_nrg", "0 0 2500 2500 3500 3500 4500 4500 0"},
    {"hp_f0", "0 0 100000 110000 101000 111000 102000 112000 0"},
    {"hp_xphon", "0 0 0 0 1 1 0 0 0"},
    {"hp_ppos", "- - O O N N N N -"},
    {"hp_strc_sp1", "-1 -1 O1 O1 N2 N2 N2 N2 -1"},
    {"hp_pgrp", "0 0 1 1 1 1 1 1 0"},
    {"hp_s1", "- - s_a s_a s_a s_a n n -"},
    {"hp_s0", "- - - - - - s_a s_a n"},
    {"hp_s2", "s_a s_a n n n n - - -"},
    {"hp_str", "0 0 1 1 1 1 0 0 0"},
    {"hp_scoda", "0 0 0 0 0 0 0 0 0"},
    {"hp_sonset", "0 0 1 1 1 1 0 0 0"},
    {"hp_spos", "- - Init Init Init Init Final Final -"},
    {"hp_wpos", "- - Mono Mono Mono Mono Mono Mono -"},
    {"hp_w1", "- - san san san san san san -"},
    {"hp_w0", "- - - - san san san san -"},
    {"hp_w2", "- - san san san san - - -"},
    {"hp_w1freq", "0 0 1 1 1 1 1 1 0"},
    {"hp_ini_w", "0 0 1 1 0 0 0 0 1"},
    {"hp_fin_w", "1 1 0 0 0 0 1 1 0"},
    {"hp_ini_fsp1", "2 2 2 2 2 2 0 0 0"},
    {"hp_fin_fsp1", "0 0 0 0 0 0 4 4 4"},
    {"hp_ftype", "4 4 4 4 4 4 4 4 4"},
    {"hp_nsyl", "2 2 2 2 2 2 2 2 2"},
    {"hp_genre_wp1", "- - - - - - - - -"},
};

// The bases are those of the diphone cluster table, but the slot can depend on the half. For the
// first phone hp_htscf01 expects 1001 in the first half and 1003 in the second, while hp_htscdur
// expects 1000 in both. The leading pause gives 103 at both of its columns. From unit 3 on,
// hp_htscprvmcep repeats the hp_htscmcep3 value of the unit before: unit 3 expects 1010, which is
// unit 2's.
const Table kHalfPhoneCluster = {
    {"hp_htscdur", "100 100 1000 1000 2000 2000 3000 3000 200"},
    {"hp_htscf01", "103 103 1001 1003 2001 2003 3001 3003 201"},
    {"hp_htscf02", "104 104 1002 1004 2002 2004 3002 3004 202"},
    {"hp_htscf03", "105 105 1003 1005 2003 2005 3003 3005 203"},
    {"hp_htscmcep1", "108 108 1006 1008 2006 2008 3006 3008 206"},
    {"hp_htscmcep2", "109 109 1007 1009 2007 2009 3007 3009 207"},
    {"hp_htscmcep3", "110 110 1008 1010 2008 2010 3008 3010 208"},
    {"hp_htscap1", "113 113 1011 1013 2011 2013 3011 3013 211"},
    {"hp_htscap2", "114 114 1012 1014 2012 2014 3012 3014 212"},
    {"hp_htscap3", "115 115 1013 1015 2013 2015 3013 3015 213"},
    {"hp_htscprvmcep", "0 0 110 110 1010 2008 2010 3008 3010"},
    {"hp_htscpstmcep", "110 110 1008 1010 2008 2010 3008 3010 208"},
};

}  // namespace

// In a diphone voice unit u joins phone u - 1, seen by the p1 features, to phone u, seen by the p2
// features. At unit 1 that is "s" and "a", hence cluster bases 1000 and 2000.
TEST(FxFixtures, DiphoneEveryFeatureEveryUnit) {
  Utterance t(0, san());
  t.spurt->pre_break = 2;
  t.spurt->pst_break = 4;
  // The constructor has already computed the features once. The breaks are set after that, so the
  // status is put back and the run repeated; otherwise ini_fsp1 and fin_fsp2 would not reflect the
  // 2 and the 4.
  t.spurt->status = KLMR_SPURT_PROS_END;
  KLMR_featmgr_fx(t.spurt);
  ASSERT_EQ(KLMR_spurt_status(t.spurt), KLMR_SPURT_FEAT_END);
  // Three phones with a pause at either end have four joins.
  ASSERT_EQ(KLMR_spurt_no_units(t.spurt), 4);
  expect_complete(kDiphonePhone, kDiphoneCluster, false);
  check(t.spurt, kDiphonePhone);
  check(t.spurt, kDiphoneCluster);
}

TEST(FxFixtures, HalfPhoneEveryFeatureEveryUnit) {
  Utterance t(2, san());
  t.spurt->pre_break = 2;
  t.spurt->pst_break = 4;
  t.spurt->status = KLMR_SPURT_PROS_END;
  KLMR_featmgr_fx(t.spurt);
  // Two halves for each of the three phones, plus one half for each of the two pauses.
  ASSERT_EQ(KLMR_spurt_no_units(t.spurt), 8);
  expect_complete(kHalfPhone, kHalfPhoneCluster, true);
  check(t.spurt, kHalfPhone);
  check(t.spurt, kHalfPhoneCluster);
}

// An auxiliary word, a content word with a coda and a final one-vowel
// syllable, with the "spurt" and "usel" attributes the utterance features
// read.  Units -1 .. 6 over t e | k a s | i.
TEST(FxFixtures, AuxiliaryWordAndAttributes) {
  // Each entry is text, word class and syllables; a syllable is its stress and its phones, marked
  // 1 for nucleus, 2 for onset and 3 for coda. Class 3 is expected to read as AUX, and 0 and 2 as
  // CONTENT. "to" and "kas" both carry stress 1, yet acc_sp2 is 1 only on "kas".
  std::vector<FeatWord> words = {{"to", 3, {{1, {{"t", 2}, {"e", 1}}}}},
                                 {"kas", 0, {{1, {{"k", 2}, {"a", 1}, {"s", 3}}}}},
                                 {"i", 2, {{0, {{"i", 1}}}}}};
  // The attribute values differ from what counting would give: utt_syls is 9 although there are
  // three syllables, so nsyl_up2 shows which source was used. Attributes left out have their own
  // expected result: nwrd_up2 falls back to the three words present, and nsyl_f2p2 and nwrd_f0p2
  // give 0 inside the utterance. nphr_up2nb counts from the end, 3 - 2 + 1 = 2.
  Utterance t(0, words,
              "<spurt phrases=\"3\" phrase=\"2\" utt_syls=\"9\" pre_syls=\"5\" pst_words=\"7\">"
              "to <usel genre=\"news\">kas</usel> i</spurt>");
  // The XML text and the word list name the same three words, and they must still be three, not
  // six, after both steps.
  ASSERT_EQ(KLMR_spurt_no_words(t.spurt), 3);
  t.spurt->pre_break = 1;
  t.spurt->pst_break = 4;
  t.spurt->status = KLMR_SPURT_PROS_END;
  KLMR_featmgr_fx(t.spurt);
  const Table table = {
      {"pos_wp2", "- AUX AUX CONTENT CONTENT CONTENT CONTENT -"},
      {"acc_sp2", "0 0 0 1 1 1 0 0"},
      {"naccb_sp2", "0 2 2 1 1 1 1 0"},
      {"nconb_wp2", "0 2 2 1 1 1 0 0"},
      {"nconf_wp2", "0 1 1 1 1 1 2 0"},
      {"nnconb_wp2", "0 1 1 1 1 1 0 0"},
      {"nnconf_wp2", "0 0 0 1 1 1 1 0"},
      {"nnaccb_sp2", "0 1 1 1 1 1 0 0"},
      {"nnaccf_sp2", "0 0 0 1 1 1 1 0"},
      {"fin_fsp2", "4 0 0 0 0 0 4 4"},
      {"ini_fsp1", "1 1 1 1 0 0 0 0"},
      {"bnd_w", "1 1 0 1 0 0 1 1"},
      {"nphr_up2", "3 3 3 3 3 3 3 3"},
      {"nphr_up2nf", "2 2 2 2 2 2 2 2"},
      {"nphr_up2nb", "2 2 2 2 2 2 2 2"},
      {"nsyl_up2", "9 9 9 9 9 9 9 9"},
      {"nwrd_up2", "3 3 3 3 3 3 3 3"},
      {"nsyl_f0p2", "-1 5 5 5 5 5 5 3"},
      {"nsyl_f2p2", "3 0 0 0 0 0 0 -1"},
      {"nwrd_f0p2", "-1 0 0 0 0 0 0 3"},
      {"nwrd_f2p2", "3 7 7 7 7 7 7 -1"},
      {"genre_wp1", "- - - - news news news -"},
      {"genre_wp2", "- - - news news news - -"},
      {"endtone_fp2", "- L-L L-L L-L L-L L-L L-L -"},
      {"strc_sp2", "-1 O1 N1 O1 N1 C1 N1 -1"},
  };
  // The table is a selection of features, so expect_complete is not called for it.
  check(t.spurt, table);
}

// A final break type outside the end-tone table (no break after the last
// word) reads as "-"; a post break of 1 as "L-H".
TEST(FxFixtures, EndToneOutsideTable) {
  Utterance t(0, san());
  // The end-tone table is checked for indices 0 to 4, so -1 and 5 lie just outside it on either
  // side. The valid 1 comes last, showing that the same spurt recovers once the break is in range
  // again.
  for (int type : {-1, 5, 1}) {
    t.spurt->pst_break = type;
    t.spurt->status = KLMR_SPURT_PROS_END;
    KLMR_featmgr_fx(t.spurt);
    EXPECT_EQ(feat_test_value(t.spurt, "endtone_fp2", 1), type == 1 ? "L-H" : "-") << type;
  }
}

// Utterances without syllables or without phones: features that would
// read syllable S - 1 or the syllable of phone 0 give 0.
TEST(FxFixtures, NoSyllablesNoPhones) {
  // With no words, half-phone unit u = -1 and the two pause halves are what remains to be
  // computed. Dictionary features must then read "-" and numeric ones 0.
  Utterance t(2, {});
  ASSERT_EQ(KLMR_spurt_no_phones(t.spurt), 0);
  t.spurt->no_units = 2;  // the two pause halves
  t.spurt->status = KLMR_SPURT_PROS_END;
  KLMR_featmgr_fx(t.spurt);
  ASSERT_EQ(KLMR_spurt_status(t.spurt), KLMR_SPURT_FEAT_END);
  for (const char *l : {"hp_s0", "hp_s2", "hp_s1", "hp_genre_wp1"})
    for (int u = -1; u < 2; u++) EXPECT_EQ(feat_test_value(t.spurt, l, u), "-") << l << " " << u;
  for (const char *l : {"hp_ini_fsp1", "hp_fin_fsp1", "hp_pgrp", "hp_str"})
    for (int u = -1; u < 2; u++) EXPECT_EQ(feat_test_value(t.spurt, l, u), "0") << l << " " << u;

  // Phones whose syllable indices point at no syllable record.
  Utterance d(0, san());
  // Only the count is cleared; the phones filled in from "san" keep their syllable indices. The
  // constructor's run gave real values such as 2 for sp2n at unit 0, so the zeros below also prove
  // that the second run overwrites them.
  d.spurt->no_syls = 0;
  d.spurt->status = KLMR_SPURT_PROS_END;
  KLMR_featmgr_fx(d.spurt);
  // Units 0 to 2 are the ones with a phone on the p2 side. The trailing unit 3 is left out here
  // because fin_fsp2 carries the post break there, as the 4 in kDiphonePhone shows.
  for (const char *l : {"acc_sp2", "acc_s0p2", "str_s0p2", "sp2n", "naccb_sp2", "nnaccf_sp2", "fin_fsp2"})
    for (int u = 0; u < 3; u++) EXPECT_EQ(feat_test_value(d.spurt, l, u), "0") << l << " " << u;
  for (const char *l : {"sp2", "s3p2", "nuc_sp2"})
    for (int u = 0; u < 4; u++) EXPECT_EQ(feat_test_value(d.spurt, l, u), "-") << l << " " << u;
}
