// The feature catalogue: count, order, types, widths and build flags.
#include <gtest/gtest.h>

#include <set>
#include <string.h>
#include <string>

#include "src/features.h"

TEST(FxCatalog, CountOrderAndPrefixSearch) {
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
    if (i > 0) EXPECT_LT(strcmp(KLMR_FX_LBL[i - 1], KLMR_FX_LBL[i]), 0) << KLMR_FX_LBL[i];
    // Ascending byte order: no earlier label is a longer one that begins
    // with this label, so a prefix search finds every full label itself.
    for (int j = 0; j < i; j++)
      EXPECT_NE(strncmp(KLMR_FX_LBL[j], KLMR_FX_LBL[i], strlen(KLMR_FX_LBL[i])), 0)
          << KLMR_FX_LBL[j] << " shadows " << KLMR_FX_LBL[i];
  }
  EXPECT_EQ(distinct.size(), 161u);
  EXPECT_EQ(functions.size(), 161u);  // one extractor per entry
}

TEST(FxCatalog, TypesWidthsBuildFlags) {
  int types[6] = {0};
  int build = 0;
  std::set<std::string> wide, builds;
  for (int i = 0; i < KLMR_FX_NUM; i++) {
    ASSERT_GE(KLMR_FX_TYPES[i], 1);
    ASSERT_LE(KLMR_FX_TYPES[i], 5);
    EXPECT_NE(KLMR_FX_TYPES[i], KLMR_FX_TYPE_INDEX) << KLMR_FX_LBL[i];
    types[KLMR_FX_TYPES[i]]++;
    if (KLMR_FX_WIDTH[i] != 1) wide.insert(std::string(KLMR_FX_LBL[i]) + "=" + std::to_string(KLMR_FX_WIDTH[i]));
    if (KLMR_FX_BUILD[i]) {
      build++;
      builds.insert(KLMR_FX_LBL[i]);
    }
  }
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
