/* Runs the Python reference models under tests/support for the C++ tests
 * that compare against them. */
#ifndef TESSALINE_TESTS_SUPPORT_PY_ORACLE_H
#define TESSALINE_TESTS_SUPPORT_PY_ORACLE_H

#include <string>

#include <gtest/gtest.h>

/* Runs "tests/support/<script_args>" (a script name and its arguments)
 * with the test Python (TESSALINE_PYTHON, default /usr/bin/python3) from
 * the source tree (TESSALINE_SOURCE_DIR) and stores all it prints in
 * *out.  Fails when the source tree is unknown, the command cannot be
 * started or it exits with a non-zero status. */
::testing::AssertionResult run_py_oracle(const std::string &script_args, std::string *out);

#endif
