/*
 * Runs a Python script through the shell and collects its standard output, turning a missing
 * setting, a failed start or a nonzero exit status into an assertion failure.
 */
#include "tests/support/py_oracle.h"

#include <stdio.h>
#include <stdlib.h>

::testing::AssertionResult run_py_oracle(const std::string &script_args, std::string *out) {
  const char *py = getenv("TESSALINE_PYTHON");
  const char *src = getenv("TESSALINE_SOURCE_DIR");
  if (!py) py = "/usr/bin/python3";
  if (!src) return ::testing::AssertionFailure() << "TESSALINE_SOURCE_DIR not set";
  std::string cmd = std::string(py) + " " + src + "/tests/support/" + script_args;
  FILE *f = popen(cmd.c_str(), "r");
  if (!f) return ::testing::AssertionFailure() << "cannot run " << cmd;
  out->clear();
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  // Read to the end first, so the script cannot block on a full pipe while pclose waits for it.
  int status = pclose(f);
  if (status != 0) return ::testing::AssertionFailure() << cmd << " exited with status " << status;
  return ::testing::AssertionSuccess();
}
