// Writes the shared test voice as voice files for the Python tests and the
// examples: OUTDIR/raw.voice (diphone, raw audio) and OUTDIR/half.voice
// (half-phone, raw).  OUTDIR and its missing parents are created.  A file
// that exists already is left alone; each file appears complete or not at
// all (written beside it, then renamed).  Exit status 0 when both exist.
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_voice.h"

namespace {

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
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir, ec)) {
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
