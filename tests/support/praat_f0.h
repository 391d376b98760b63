/* Praat's F0 of a WAVE file for the C++ tests, through the shared
 * measurer tests/support/praat_f0.py. */
#ifndef TESSALINE_TESTS_SUPPORT_PRAAT_F0_H
#define TESSALINE_TESTS_SUPPORT_PRAAT_F0_H

#include <string>

/* Mean (median when median is true) F0 in Hz of the voiced frames of the
 * WAVE file at path; a test failure and 0 when Praat cannot measure it. */
double praat_f0(const std::string &path, bool median);

#endif
