/*
 * Switches LC_NUMERIC by first compiling a German locale into a temporary directory, then trying a
 * list of installed names. A name counts only if localeconv then reports a comma. The constructor
 * saves the old settings first and the destructor restores them. Both change state of the whole
 * process, so objects must be destroyed in reverse order of creation.
 */
#include "tests/support/locale_fixture.h"

#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>

namespace {

bool comma_decimal() {
  const struct lconv *lc = localeconv();
  return lc && lc->decimal_point && strcmp(lc->decimal_point, ",") == 0;
}

}  // namespace

CommaDecimalLocale::CommaDecimalLocale() {
  const char *cur = setlocale(LC_NUMERIC, nullptr);
  // The text is copied at once because a later setlocale call may overwrite the string behind the
  // pointer.
  prev_numeric_ = cur ? cur : "C";
  const char *lp = getenv("LOCPATH");
  had_locpath_ = lp != nullptr;
  if (lp) prev_locpath_ = lp;

  char dir[] = "/tmp/tess_locale_XXXXXX";
  if (mkdtemp(dir)) {
    dir_ = dir;
    const std::string cmd = "localedef -i de_DE -f UTF-8 " + dir_ + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (system(cmd.c_str()) == 0) {
      setenv("LOCPATH", dir_.c_str(), 1);
      if (setlocale(LC_NUMERIC, "de_DE.UTF-8") && comma_decimal()) {
        active_ = true;
        name_ = "de_DE.UTF-8";
        return;
      }
      // LOCPATH goes back before the installed names are tried, so they are not looked up in the
      // temporary directory.
      if (had_locpath_)
        setenv("LOCPATH", prev_locpath_.c_str(), 1);
      else
        unsetenv("LOCPATH");
    }
  }
  for (const char *n : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"}) {
    if (setlocale(LC_NUMERIC, n) && comma_decimal()) {
      active_ = true;
      name_ = n;
      return;
    }
  }
  setlocale(LC_NUMERIC, prev_numeric_.c_str());
}

CommaDecimalLocale::~CommaDecimalLocale() {
  setlocale(LC_NUMERIC, prev_numeric_.c_str());
  if (had_locpath_)
    setenv("LOCPATH", prev_locpath_.c_str(), 1);
  else
    unsetenv("LOCPATH");
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}
