"""G.711 companding over all 65536 inputs, against Python's audioop."""
import array
import ctypes
import os
import warnings

import pytest

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    audioop = pytest.importorskip("audioop")

lib = ctypes.CDLL(os.environ["TESSALINE_LIB"])
lib.KLMR_abuf_ulaw_sample.restype = ctypes.c_ubyte
lib.KLMR_abuf_ulaw_sample.argtypes = [ctypes.c_int16]
lib.KLMR_abuf_alaw_sample.restype = ctypes.c_ubyte
lib.KLMR_abuf_alaw_sample.argtypes = [ctypes.c_int16]
lib.KLMR_abuf_new_pythonstr.restype = ctypes.c_void_p
lib.KLMR_abuf_new_pythonstr.argtypes = [ctypes.c_char_p, ctypes.c_int32, ctypes.c_int32]
lib.KLMR_abuf_delete.argtypes = [ctypes.c_void_p]
for name in ("KLMR_abuf_ulaw", "KLMR_abuf_alaw"):
    getattr(lib, name).restype = ctypes.c_void_p
    getattr(lib, name).argtypes = [ctypes.c_void_p]
for name in ("KLMR_abuf_ulaw2short", "KLMR_abuf_alaw2short"):
    getattr(lib, name).restype = ctypes.c_void_p
    getattr(lib, name).argtypes = [ctypes.c_char_p, ctypes.c_int32]
lib.KLUX_free.argtypes = [ctypes.c_void_p]

ALL = array.array("h", range(-32768, 32768))


def compress_all(fn):
    """Codes of every 16-bit sample, through the buffer-wide converter."""
    ab = lib.KLMR_abuf_new_pythonstr(ALL.tobytes(), 2 * len(ALL), 8000)
    p = getattr(lib, fn)(ab)
    try:
        return ctypes.string_at(p, len(ALL))
    finally:
        lib.KLUX_free(p)
        lib.KLMR_abuf_delete(ab)


def expand_all(fn):
    codes = bytes(range(256))
    p = getattr(lib, fn)(codes, 256)
    try:
        return array.array("h", ctypes.string_at(p, 512))
    finally:
        lib.KLUX_free(p)


@pytest.mark.parametrize("law", ["ulaw", "alaw"])
def test_expansion_tables_match(law):
    ref = array.array("h", getattr(audioop, law + "2lin")(bytes(range(256)), 2))
    assert expand_all("KLMR_abuf_%s2short" % law) == ref


@pytest.mark.parametrize("law", ["ulaw", "alaw"])
def test_every_sample(law):
    ours = compress_all("KLMR_abuf_" + law)
    single = getattr(lib, "KLMR_abuf_%s_sample" % law)
    assert bytes(single(s) for s in ALL) == ours
    ref = getattr(audioop, "lin2" + law)(ALL.tobytes(), 2)

    def code(s):
        return ours[s + 32768]

    # Non-negative samples: exactly audioop's codes.
    assert ours[32768:] == ref[32768:]
    # Negative samples: the sign-magnitude rule makes the code of -s the
    # code of s with the sign bit changed (-32768 clips like 32767).
    for s in range(-32768, 0):
        assert code(s) == code(min(-s, 32767)) ^ 0x80, s
    # audioop floors the two's-complement value before taking the
    # magnitude, which shifts its negative decision levels: by 3 sample
    # steps for mu-law (s >> 2) and by -1 for A-law (~(s >> 3)). With that
    # shift it agrees on every negative sample too.
    for s in range(-32768, 0):
        if law == "ulaw":
            want = code(min(-s + 3, 32767)) ^ 0x80
        else:
            want = code(-s - 1) ^ 0x80
        assert ref[s + 32768] == want, s


def test_fixed_points():
    assert lib.KLMR_abuf_ulaw_sample(0) == 0xFF
    assert lib.KLMR_abuf_ulaw_sample(-32768) == 0x00
    assert lib.KLMR_abuf_alaw_sample(0) == 0xD5
    assert expand_all("KLMR_abuf_ulaw2short")[0] == -32124
    assert expand_all("KLMR_abuf_alaw2short")[0] == -5504
