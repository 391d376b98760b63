// Fuzz target for the streaming XML tokenizer.  The first byte picks how the
// rest is fed (one final call, or pieces of 1 to 255 bytes); one tokenizer
// is reused across inputs, as an utterance reuses its own.  Checks that
// every string handed to a handler is valid UTF-8 of the promised length,
// that attribute lists are complete and that names and values respect their
// limits.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "toolkit/tpxml.h"

namespace {

// Well-formed UTF-8 check (RFC 3629), independent of the tokenizer's own.
bool valid_utf8(const unsigned char *s, size_t n) {
  size_t i = 0;
  while (i < n) {
    unsigned c = s[i];
    size_t need;
    unsigned lo = 0x80, hi = 0xBF;
    if (c < 0x80) need = 0;
    else if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) need = 2, lo = 0xA0;
    else if (c == 0xED) need = 2, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) need = 2;
    else if (c == 0xF0) need = 3, lo = 0x90;
    else if (c == 0xF4) need = 3, hi = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else return false;
    if (need > 0 && i + need >= n) return false;
    for (size_t k = 1; k <= need; k++) {
      unsigned cc = s[i + k];
      if (cc < (k == 1 ? lo : 0x80) || cc > (k == 1 ? hi : 0xBF)) return false;
    }
    i += need + 1;
  }
  return true;
}

void check(bool ok) {
  if (!ok) abort();
}

void on_text(void *, const char *t, int len) {
  check(len >= 0);
  check(len == 0 || valid_utf8((const unsigned char *)t, (size_t)len));
}
void on_start(void *, const char *name, const char **attrs) {
  size_t nl = strlen(name);
  check(nl <= KLUX_TPXML_MAX_NAME && valid_utf8((const unsigned char *)name, nl));
  for (int i = 0; attrs[i] != NULL; i += 2) {
    check(attrs[i + 1] != NULL);
    size_t kl = strlen(attrs[i]), vl = strlen(attrs[i + 1]);
    check(kl <= KLUX_TPXML_MAX_NAME && vl <= KLUX_TPXML_MAX_VALUE);
    check(valid_utf8((const unsigned char *)attrs[i], kl));
    check(valid_utf8((const unsigned char *)attrs[i + 1], vl));
  }
}
void on_end(void *, const char *name) {
  size_t nl = strlen(name);
  check(nl <= KLUX_TPXML_MAX_NAME && valid_utf8((const unsigned char *)name, nl));
}
void on_cdata(void *) {}

KLUX_tpxml *tokenizer() {
  static KLUX_tpxml *x = nullptr;
  if (x == nullptr) {
    x = KLUX_tpxml_new();
    check(x != nullptr);
    KLUX_tpxml_set_character_data_handler(x, on_text);
    KLUX_tpxml_set_entity_handler(x, on_text);
    KLUX_tpxml_set_element_handler(x, on_start, on_end);
    KLUX_tpxml_set_cdata_section_handler(x, on_cdata, on_cdata);
    atexit([] { KLUX_tpxml_delete(x); });
  }
  return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  KLUX_tpxml *x = tokenizer();
  size_t chunk = data[0];
  const char *doc = (const char *)data + 1;
  size_t n = size - 1;
  KLUX_tpxml_reset(x);
  if (chunk == 0) {
    check(KLUX_tpxml_parse(x, doc, (int)n, 1) == 1);
  } else {
    for (size_t p = 0; p < n; p += chunk) {
      size_t k = n - p < chunk ? n - p : chunk;
      check(KLUX_tpxml_parse(x, doc + p, (int)k, 0) == 1);
    }
    check(KLUX_tpxml_parse(x, "", 0, 1) == 1);
  }
  check(x->bytes_consumed >= 0 && (size_t)x->bytes_consumed <= n);
  return 0;
}
