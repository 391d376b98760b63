"""UTF-8 helpers of the text layer checked against Python 3's own codecs.

The library is loaded through ctypes from TESSALINE_LIB. Random inputs use
fixed seeds so that a failure can be reproduced.
"""
import ctypes
import os
import random

import pytest

LIB = ctypes.CDLL(os.environ["TESSALINE_LIB"])

c_int_p = ctypes.POINTER(ctypes.c_int)

LIB.KLUX_check_utf8.argtypes = [ctypes.c_char_p, ctypes.c_int, c_int_p]
LIB.KLUX_check_utf8.restype = ctypes.c_int
LIB.KLUX_utf82unicode.argtypes = [c_int_p, ctypes.c_char_p]
LIB.KLUX_utf82unicode.restype = ctypes.c_int
LIB.KLUX_unicode2utf8.argtypes = [ctypes.c_int, ctypes.c_char_p]
LIB.KLUX_unicode2utf8.restype = ctypes.c_int
LIB.KLUX_utf82ISO88591.argtypes = [ctypes.c_int, ctypes.c_char_p]
LIB.KLUX_utf82ISO88591.restype = ctypes.c_int
LIB.KLUX_u8_strlen.argtypes = [ctypes.c_char_p]
LIB.KLUX_u8_strlen.restype = ctypes.c_int
LIB.KLUX_u8_bytelen.argtypes = [ctypes.c_char_p, ctypes.c_int]
LIB.KLUX_u8_bytelen.restype = ctypes.c_int
LIB.KLUX_u8_at.argtypes = [ctypes.c_char_p, ctypes.c_int]
LIB.KLUX_u8_at.restype = ctypes.c_void_p
LIB.KLUX_u8_dec.argtypes = [ctypes.c_char_p, c_int_p, ctypes.c_int]
LIB.KLUX_u8_dec.restype = ctypes.c_int
LIB.KLUX_u8_inc.argtypes = [ctypes.c_char_p, c_int_p]
LIB.KLUX_u8_inc.restype = ctypes.c_int
LIB.KLUX_utf8_strncpy.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
LIB.KLUX_utf8_strncpy.restype = ctypes.c_void_p
LIB.KLUX_next_utf8_char.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
LIB.KLUX_next_utf8_char.restype = ctypes.c_int
LIB.KLUX_itoa.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
LIB.KLUX_itoa.restype = ctypes.c_int


def python_first_error(data):
    """Index of the first byte Python's strict UTF-8 decoder rejects, or of
    the first NUL (which the checker refuses), or -1."""
    try:
        data.decode("utf-8")
        bad = -1
    except UnicodeDecodeError as exc:
        bad = exc.start
    nul = data.find(b"\0")
    if nul >= 0 and (bad < 0 or nul < bad):
        return nul
    return bad


def random_text(rng, n):
    """Mostly well-formed UTF-8 with occasional random bytes, so that valid
    prefixes of every sequence length are common."""
    out = bytearray()
    while len(out) < n:
        r = rng.random()
        if r < 0.15:
            out.append(rng.randrange(256))
        elif r < 0.2:
            # A valid lead byte with a damaged tail.
            enc = chr(rng.choice([0xE9, 0x20AC, 0x1F600, 0x10FFFF])).encode("utf-8")
            cut = rng.randrange(1, len(enc))
            out += enc[:cut]
            out.append(rng.choice([0x41, 0xC3, 0x00, 0xFF]))
        else:
            cp = rng.choice([rng.randrange(1, 0x80), rng.randrange(0x80, 0x800),
                             rng.randrange(0x800, 0x10000), rng.randrange(0x10000, 0x110000)])
            if 0xD800 <= cp <= 0xDFFF:
                cp = 0x41
            out += chr(cp).encode("utf-8")
    return bytes(out[:n])


def check(data):
    code = ctypes.c_int(99)
    buf = ctypes.create_string_buffer(data, len(data))
    return LIB.KLUX_check_utf8(buf, len(data), ctypes.byref(code)), code.value


def test_check_utf8_agrees_with_python_on_random_bytes():
    rng = random.Random(2024)
    for _ in range(4000):
        data = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 12)))
        idx, code = check(data)
        assert idx == python_first_error(data), data
        assert (code == -1) == (idx == -1), data
    for _ in range(3000):
        data = random_text(rng, rng.randrange(0, 64))
        idx, code = check(data)
        assert idx == python_first_error(data), data
        assert (code == -1) == (idx == -1), data


def test_check_utf8_accepts_every_scalar_value_boundary():
    for cp in [0x01, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF,
               0x10000, 0x10FFFF]:
        data = chr(cp).encode("utf-8")
        assert check(data) == (-1, -1), hex(cp)
        # Every proper prefix is cut off by the length.
        for cut in range(1, len(data)):
            assert check(data[:cut])[0] == 0, (hex(cp), cut)


def test_utf8_decoding_matches_python():
    rng = random.Random(99)
    cps = [0, 0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xD800, 0xDFFF, 0xFFFF, 0x10000, 0x10FFFF]
    cps += [rng.randrange(0x110000) for _ in range(5000)]
    for cp in cps:
        enc = chr(cp).encode("utf-8", "surrogatepass")
        out = ctypes.c_int(-1)
        assert LIB.KLUX_utf82unicode(ctypes.byref(out), enc + b"\0") == 1
        assert out.value == cp, hex(cp)
    # Invalid leads and missing continuation bytes are refused.
    for bad in [b"\x80", b"\xBF", b"\xF8\x80\x80\x80\x80", b"\xFF", b"\xC3A", b"\xE2\x82", b"\xF0\x9F\x98"]:
        out = ctypes.c_int(-1)
        assert LIB.KLUX_utf82unicode(ctypes.byref(out), bad + b"\0") == 0, bad


def test_utf8_encoding_matches_python():
    rng = random.Random(5)
    cps = [0, 1, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF]
    cps += [rng.randrange(0x110000) for _ in range(5000)]
    for cp in cps:
        out = ctypes.create_string_buffer(b"\x55" * 8, 8)
        assert LIB.KLUX_unicode2utf8(cp, out) == 1
        want = chr(cp).encode("utf-8", "surrogatepass")
        assert out.raw[:5] == want + b"\0" * (5 - len(want)), hex(cp)
        assert out.raw[5:] == b"\x55" * 3
    for cp in [0x110000, 0x7FFFFFFF, -1]:
        out = ctypes.create_string_buffer(8)
        assert LIB.KLUX_unicode2utf8(cp, out) == 0


def test_latin1_conversion_matches_python():
    for ch in range(256):
        out = ctypes.create_string_buffer(b"\x55" * 4, 4)
        ret = LIB.KLUX_utf82ISO88591(ch, out)
        want = bytes([ch]).decode("latin-1").encode("utf-8")
        assert out.raw[:3] == want + b"\0" * (3 - len(want)), ch
        assert ret == (1 if ch >= 0x80 else 0)


def test_character_counting_and_positions_match_python():
    rng = random.Random(11)
    for _ in range(500):
        text = "".join(chr(rng.choice([rng.randrange(0x20, 0x7F), rng.randrange(0xA0, 0x800),
                                       rng.randrange(0x800, 0xD800), rng.randrange(0x10000, 0x110000)]))
                       for _ in range(rng.randrange(0, 20)))
        enc = text.encode("utf-8")
        buf = ctypes.create_string_buffer(enc)
        base = ctypes.cast(buf, ctypes.c_void_p).value
        assert LIB.KLUX_u8_strlen(buf) == len(text)
        for n in range(len(text) + 2):
            at = LIB.KLUX_u8_at(buf, n) - base
            assert at == len(text[:n].encode("utf-8"))
            want = len(text[:n].encode("utf-8")) if 0 < n <= len(text) else 0
            assert LIB.KLUX_u8_bytelen(buf, n) == want
        # Walking back from the end visits the start of every character.
        starts = [len(text[:k].encode("utf-8")) for k in range(len(text))]
        i = ctypes.c_int(len(enc))
        seen = []
        while LIB.KLUX_u8_dec(buf, ctypes.byref(i), len(enc)):
            seen.append(i.value)
        assert seen == starts[::-1]
        assert i.value == 0
        # Whole-character copies into n bytes.
        for n in range(1, len(enc) + 2):
            out = ctypes.create_string_buffer(b"\x55" * (n + 1), n + 1)
            LIB.KLUX_utf8_strncpy(out, buf, n)
            k = max(k for k in range(len(text) + 1) if len(text[:k].encode("utf-8")) <= n)
            want = text[:k].encode("utf-8")
            assert out.raw[:len(want)] == want
            if len(want) < n:
                assert out.raw[len(want)] == 0
            else:
                assert out.raw[n] == 0x55


def test_next_char_copies_one_character():
    for text in ["a", "\u00e9x", "\u20acy", "\U0001F600z"]:
        enc = text.encode("utf-8")
        dst = ctypes.create_string_buffer(8)
        n = LIB.KLUX_next_utf8_char(enc, dst)
        assert dst.value == text[0].encode("utf-8")
        assert n == len(text[0].encode("utf-8"))


def test_itoa_matches_python_str():
    rng = random.Random(3)
    for v in [0, -1, 2**31 - 1, -2**31] + [rng.randrange(-2**31, 2**31) for _ in range(3000)]:
        buf = ctypes.create_string_buffer(30)
        assert LIB.KLUX_itoa(v, buf, 30) == 1
        assert buf.value == str(v).encode()
