/* Feeds arbitrary "sig" and "usel" attributes (and whatever else the bytes
 * hold) through the request stage: reading the spans, then request steps
 * over columns rendered in an order the bytes choose, the all-phones form
 * and the library-clip form.  Every write must stay inside the utterance's
 * phones and the buffer's records, every multiplier within its limits. */
#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/pmdreq_fixture.h"
#include "tests/support/spurt_fixture.h"

namespace {

KLMR_voice *const kDiphone = spurt_test_voice(0);
KLMR_voice *const kHalfPhone = spurt_test_voice(2);

bool within(float k, float lo, float hi) { return k == 0.0f || (k >= lo && k <= hi); }

void check(const PmdUtt &u) {
  for (const KLMR_abuf_dspreq &r : u.requests()) {
    if (!within(r.dur_mult, 0.3f, 3.0f) || !within(r.f0_mult_1, 0.3f, 3.0f) ||
        !within(r.f0_mult_2, 0.3f, 3.0f) || !within(r.amp_mult, 1e-6f, 10.0f))
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  const int units = data[0] & 1 ? 2 : 0;
  const int words = 1 + data[1] % 12;
  const unsigned seed = data[2];
  std::vector<int> phones;
  for (int w = 0; w < words; w++) phones.push_back((int)((seed >> (w % 8)) & 3));
  std::string xml = "<spurt id=\"f\">";
  xml.append(reinterpret_cast<const char *>(data + 4), size - 4);
  xml += "</spurt>";
  PmdUtt u(units, xml, phones, nullptr, units ? kHalfPhone : kDiphone);
  for (int j = 0; j < u.n; j++)
    u.set_unit(j, {0.01f * (float)((seed + j) % 7), (float)((seed * (j + 1)) % 5) * 50.0f,
                   (float)((seed + 3 * j) % 4) * 60.0f, 0.5f});
  const int last = u.last_column();
  int step = 1 + data[3] % 5;
  for (int t = 0; t < last; t += step) u.step(t);
  u.step(last);
  u.step(last);
  check(u);
  KLMR_pmdmgr_set_requests_hts(u.spurt, u.abuf);
  check(u);
  KLMR_pmod_set_library(u.spurt, u.abuf);
  check(u);
  return 0;
}
