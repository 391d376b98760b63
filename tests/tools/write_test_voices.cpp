// Writes the shared test voice as voice files for the Python tests and the
// examples: OUTDIR/raw.voice (diphone, raw audio) and OUTDIR/half.voice
// (half-phone, raw).  OUTDIR and its missing parents are created.  A file
// that exists already is left alone; each file appears complete or not at
// all (written beside it, then renamed).  Exit status 0 when both exist.
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_voice.h"

namespace {

// Creates dir and every missing folder above it, as `mkdir -p` does; true
// when dir is a folder afterwards.
bool make_folders(const std::string &dir)
{
  for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1))
    if (mkdir(dir.substr(0, at).c_str(), 0777) != 0 && errno != EEXIST) return false;
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return false;
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool write_voice(const std::string &path, const TvOptions &opt)
{
  if (access(path.c_str(), R_OK) == 0) return true;
  std::unique_ptr<TestVoice> tv(tv_build(opt));
  if (!tv) return false;
  const std::vector<uint8_t> &image = tv->image;  // as the image writer wrote it
  if (image.empty()) return false;
  const std::string tmp = path + ".tmp." + std::to_string(getpid());
  FILE *f = fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(image.data(), 1, image.size(), f) == image.size();
  ok = fclose(f) == 0 && ok;
  if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) remove(tmp.c_str());
  return ok;
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  if (!make_folders(dir)) {
    fprintf(stderr, "write_test_voices: the folder %s cannot be created\n", dir.c_str());
    return 1;
  }
  TvOptions raw, half;
  half.half_phone = true;
  bool ok = write_voice(dir + "/raw.voice", raw);
  ok = write_voice(dir + "/half.voice", half) && ok;
  if (!ok) fprintf(stderr, "write_test_voices: could not write the voices into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
