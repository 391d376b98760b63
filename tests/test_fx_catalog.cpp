// The feature catalogue: count, order, types, widths and build flags.
#include <gtest/gtest.h>

#include <set>
#include <string.h>
#include <string>

#include "src/features/features.h"

// Pins the catalogue by position. The label, function, type, width and build arrays are parallel,
// so one index means the same feature in each, and an inserted or removed label shifts the entries
// behind it. Adding a feature means updating the count, the fixed positions after it and the two
// set sizes at the end.
TEST(FxCatalog, CountOrderAndPrefixSearch) {
  // Stops the test on a wrong count, so the fixed index 160 below is not read from a shorter
  // table.
  ASSERT_EQ(KLMR_FX_NUM, 161);
  EXPECT_STREQ(KLMR_FX_LBL[0], "acc_s0p2");
  EXPECT_STREQ(KLMR_FX_LBL[16], "hp_d");
  EXPECT_STREQ(KLMR_FX_LBL[61], "htscapdh11");
  EXPECT_STREQ(KLMR_FX_LBL[114], "p0");
  EXPECT_STREQ(KLMR_FX_LBL[115], "p0full");
  EXPECT_STREQ(KLMR_FX_LBL[138], "sptid");
  EXPECT_STREQ(KLMR_FX_LBL[160], "yphon");
  std::set<std::string> distinct;
  std::set<KLMR_fx_function> functions;
  for (int i = 0; i < KLMR_FX_NUM; i++) {
    distinct.insert(KLMR_FX_LBL[i]);
    ASSERT_NE(KLMR_FX_FUNCTIONS[i], nullptr) << KLMR_FX_LBL[i];
    functions.insert(KLMR_FX_FUNCTIONS[i]);
    // The strict comparison rules out duplicates as well as disorder. "p0" at 114 has to stand
    // before "p0full" at 115: in the reverse order, a search comparing only the two characters of
    // "p0" would stop at "p0full".
    if (i > 0) { EXPECT_LT(strcmp(KLMR_FX_LBL[i - 1], KLMR_FX_LBL[i]), 0) << KLMR_FX_LBL[i]; }
    // Ascending byte order: no earlier label is a longer one that begins
    // with this label, so a prefix search finds every full label itself.
    for (int j = 0; j < i; j++)
      EXPECT_NE(strncmp(KLMR_FX_LBL[j], KLMR_FX_LBL[i], strlen(KLMR_FX_LBL[i])), 0)
          << KLMR_FX_LBL[j] << " shadows " << KLMR_FX_LBL[i];
  }
  EXPECT_EQ(distinct.size(), 161u);
  // The set holds function addresses, so two labels sharing one extractor would leave 160 here.
  EXPECT_EQ(functions.size(), 161u);  // one extractor per entry
}

TEST(FxCatalog, TypesWidthsBuildFlags) {
  // Indexed directly by type code. Codes run from 1 to 5, so slot 0 stays empty, and the two range
  // assertions in the loop must come before the increment to keep the index inside the array.
  int types[6] = {0};
  int build = 0;
  std::set<std::string> wide, builds;
  for (int i = 0; i < KLMR_FX_NUM; i++) {
    ASSERT_GE(KLMR_FX_TYPES[i], 1);
    ASSERT_LE(KLMR_FX_TYPES[i], 5);
    EXPECT_NE(KLMR_FX_TYPES[i], KLMR_FX_TYPE_INDEX) << KLMR_FX_LBL[i];
    types[KLMR_FX_TYPES[i]]++;
    // Records label and width together, as in "p0full=3", so that a wrong width fails just as a
    // missing label does.
    if (KLMR_FX_WIDTH[i] != 1) wide.insert(std::string(KLMR_FX_LBL[i]) + "=" + std::to_string(KLMR_FX_WIDTH[i]));
    if (KLMR_FX_BUILD[i]) {
      build++;
      builds.insert(KLMR_FX_LBL[i]);
    }
  }
  // The four totals, 24 + 91 + 38 + 8, add up to 161, the whole catalogue. A feature that changes
  // type must therefore move one count down and another up.
  EXPECT_EQ(types[KLMR_FX_TYPE_FIXED], 24);
  EXPECT_EQ(types[KLMR_FX_TYPE_INT], 91);
  EXPECT_EQ(types[KLMR_FX_TYPE_DICT], 38);
  EXPECT_EQ(types[KLMR_FX_TYPE_BOOL], 8);
  EXPECT_EQ(build, 18);
  EXPECT_EQ(wide, (std::set<std::string>{"p0full=3", "p3full=3", "lsfp1=6", "lsfp2=6", "flsfp1=7", "flsfp2=7",
                                         "lsf12p1=12", "lsf12p2=12"}));
  EXPECT_EQ(builds, (std::set<std::string>{"f0p1", "f0p2", "flsfp1", "flsfp2", "kijp1", "kijp2", "lsf12p1",
                                           "lsf12p2", "lsfp1", "lsfp2", "sptid", "srce", "srcm", "srcs",
                                           "statenp1", "statenp2", "vce_p1", "vce_p2"}));
  // A few types the tables of the extractors state.
  auto type_of = [](const char *label) {
    for (int i = 0; i < KLMR_FX_NUM; i++)
      if (!strcmp(KLMR_FX_LBL[i], label)) return KLMR_FX_TYPES[i];
    // Lies outside the range 1 to 5 asserted above, so a misspelt label fails its comparison. Both
    // returns must also deduce the same type, int, for the lambda to compile.
    return -1;
  };
  EXPECT_EQ(type_of("str_s0p2"), KLMR_FX_TYPE_BOOL);  // holds the raw stress value
  EXPECT_EQ(type_of("sptid"), KLMR_FX_TYPE_DICT);
  EXPECT_EQ(type_of("statenp1"), KLMR_FX_TYPE_INT);
  EXPECT_EQ(type_of("hp_f0"), KLMR_FX_TYPE_FIXED);
  EXPECT_EQ(type_of("p0full"), KLMR_FX_TYPE_INT);
  EXPECT_EQ(type_of("hp_htscprvmcep"), KLMR_FX_TYPE_INT);
}

TEST(FxCatalog, SharedTables) {
  const char *pos[] = {"-", "CONTENT", "CONTENT", "CONTENT", "CONTENT", "AUX"};
  for (int i = 0; i < 6; i++) EXPECT_STREQ(KLMR_POS[i], pos[i]);
  const char *tone[] = {"-", "L-H", "L-H", "L-H", "L-L"};
  for (int i = 0; i < 5; i++) EXPECT_STREQ(KLMR_ENDTONE[i], tone[i]);
  EXPECT_STREQ(KLMR_FX_STRC_SP1, "-NOC");
  EXPECT_STREQ(KLMR_FX_STRC_SP2, "-NOC");
}

// Every entry in catalogue order: label, then its type letter (F fixed
// point, I integer, D dictionary, B boolean), width and "b" for a build
// feature.
TEST(FxCatalog, EveryEntry) {
  // Four entries to a row, so index 61 is the second entry of the sixteenth row. Each row ends in
  // a space because adjacent literals are joined without a separator; the last one matches the
  // space the loop appends after every entry.
  const char *want =
      "acc_s0p2 B1 acc_s3p2 B1 acc_sp2 B1 bnd_w B1 "
      "durp1 F1 durp2 F1 endtone_fp2 D1 f0dh1 F1 "
      "f0dh2 F1 f0p1 F1b f0p2 F1b fin_fsp2 I1 "
      "flsfp1 F7b flsfp2 F7b genre_wp1 D1 genre_wp2 D1 "
      "hp_d D1 hp_dur F1 hp_f0 F1 hp_fin_fsp1 I1 "
      "hp_fin_w B1 hp_ftype I1 hp_genre_wp1 D1 hp_h I1 "
      "hp_htscap1 I1 hp_htscap2 I1 hp_htscap3 I1 hp_htscdur I1 "
      "hp_htscf01 I1 hp_htscf02 I1 hp_htscf03 I1 hp_htscmcep1 I1 "
      "hp_htscmcep2 I1 hp_htscmcep3 I1 hp_htscprvmcep I1 hp_htscpstmcep I1 "
      "hp_ini_fsp1 I1 hp_ini_w B1 hp_nrg F1 hp_nsyl I1 "
      "hp_p0 D1 hp_p1 D1 hp_p2 D1 hp_p3 D1 "
      "hp_pgrp I1 hp_pp1 D1 hp_ppos D1 hp_s0 D1 "
      "hp_s1 D1 hp_s2 D1 hp_scoda I1 hp_sonset I1 "
      "hp_spos D1 hp_str I1 hp_strc_sp1 D1 hp_w0 D1 "
      "hp_w1 D1 hp_w1freq I1 hp_w2 D1 hp_wpos D1 "
      "hp_xphon I1 htscapdh11 I1 htscapdh12 I1 htscapdh21 I1 "
      "htscapdh22 I1 htscapp1 I1 htscapp2 I1 htscdurp1 I1 "
      "htscdurp2 I1 htscf0dh11 I1 htscf0dh12 I1 htscf0dh21 I1 "
      "htscf0dh22 I1 htscf0p1 I1 htscf0p2 I1 htscmcepdh11 I1 "
      "htscmcepdh12 I1 htscmcepdh21 I1 htscmcepdh22 I1 htscmcepp1 I1 "
      "htscmcepp2 I1 ini_fsp1 I1 kijp1 F1b kijp2 F1b "
      "lsf12p1 F12b lsf12p2 F12b lsfp1 F6b lsfp2 F6b "
      "naccb_sp2 I1 naccf_sp2 I1 nconb_wp2 I1 nconf_wp2 I1 "
      "nnaccb_sp2 I1 nnaccf_sp2 I1 nnconb_wp2 I1 nnconf_wp2 I1 "
      "nnstrb_sp2 I1 nnstrf_sp2 I1 nphr_up2 I1 nphr_up2nb I1 "
      "nphr_up2nf I1 nrgp1 F1 nrgp2 F1 nstrb_sp2 I1 "
      "nstrf_sp2 I1 nsyl_f0p2 I1 nsyl_f2p2 I1 nsyl_fp2 I1 "
      "nsyl_up2 I1 nuc_sp2 D1 nwrd_f0p2 I1 nwrd_f2p2 I1 "
      "nwrd_fp2 I1 nwrd_up2 I1 p0 D1 p0full I3 "
      "p1 D1 p2 D1 p3 D1 p3full I3 "
      "p4 D1 pos_w0p2 D1 pos_w3p2 D1 pos_wp2 D1 "
      "s0p1 D1 s0p2n I1 s3p2 D1 s3p2n I1 "
      "sp1 D1 sp2 D1 sp2fnb I1 sp2fnf I1 "
      "sp2n I1 sp2nb I1 sp2nf I1 sp2wn I1 "
      "sp2wnb I1 sp2wnf I1 sptid D1b srce F1b "
      "srcm F1b srcs F1b statenp1 I1b statenp2 I1b "
      "str_s0p2 B1 str_s3p2 B1 str_sp1 I1 str_sp2 I1 "
      "strc_sp1 D1 strc_sp2 D1 vce_p1 F1b vce_p2 F1b "
      "w0p2n I1 w3p2n I1 wp1 D1 wp2 D1 "
      "wp2fnb I1 wp2fnf I1 wp2n I1 xphon I1 "
      "yphon I1 ";
  std::string got;
  for (int i = 0; i < KLMR_FX_NUM; i++) {
    // Position is the type code. Codes 0 and 3 map to '?', which the expected text does not
    // contain, so an entry with such a code shows up as a difference.
    const char letter[] = {'?', 'F', 'I', '?', 'D', 'B'};
    int t = KLMR_FX_TYPES[i];
    // The range test guards the letter lookup. Type 1, width 12 and a set build flag give "F12b"
    // after the label.
    got += std::string(KLMR_FX_LBL[i]) + " " + (t >= 1 && t <= 5 ? letter[t] : '?') +
           std::to_string(KLMR_FX_WIDTH[i]) + (KLMR_FX_BUILD[i] ? "b" : "") + " ";
  }
  EXPECT_EQ(got, want);
}
