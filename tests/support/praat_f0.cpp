/*
 * Runs praat_f0.py through run_py_oracle, skips the file name it prints first and returns the
 * number after it.
 */
#include "support/praat_f0.h"

#include <sstream>

#include <gtest/gtest.h>

#include "support/py_oracle.h"

double praat_f0(const std::string &path, bool median) {
  std::string out;
  EXPECT_TRUE(run_py_oracle(std::string("praat_f0.py ") + (median ? "--median " : "") + path, &out));
  std::istringstream in(out);
  std::string file;
  double f0 = 0.0;
  in >> file >> f0;
  return f0;
}
