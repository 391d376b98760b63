/* Switches the process's LC_NUMERIC to a locale whose decimal separator is
 * a comma, for tests that check number texts do not follow the locale. */
#ifndef TESSALINE_TESTS_SUPPORT_LOCALE_FIXTURE_H
#define TESSALINE_TESTS_SUPPORT_LOCALE_FIXTURE_H

#include <string>

/* While the object lives, LC_NUMERIC is de_DE.UTF-8 (compiled with
 * localedef into a temporary directory named by LOCPATH, else an installed
 * comma-decimal locale). active() tells whether it could be switched; the
 * destructor restores LC_NUMERIC and LOCPATH and removes the directory. */
class CommaDecimalLocale {
 public:
  CommaDecimalLocale();
  ~CommaDecimalLocale();
  CommaDecimalLocale(const CommaDecimalLocale &) = delete;
  CommaDecimalLocale &operator=(const CommaDecimalLocale &) = delete;

  bool active() const { return active_; }
  /* The locale name in force, empty when not active. */
  const std::string &name() const { return name_; }

 private:
  bool active_ = false;
  std::string name_;
  std::string prev_numeric_;
  std::string dir_;
  bool had_locpath_ = false;
  std::string prev_locpath_;
};

#endif
