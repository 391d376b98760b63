"""The voice header image checked against an independent reader and writer
built on Python's struct module, through the library's C interface."""
import ctypes
import os
import random
import struct

import pytest

KEYS = [
    "HEADER_ID", "LOAD_VERSION", "SYSTEM_NAME", "VOICE_NAME", "VOICE_TYPE",
    "VOICE_ID", "SEX", "LANGUAGE", "LANGUAGE_ID", "LANGUAGE_CODE", "COUNTRY",
    "COUNTRY_ID", "COUNTRY_CODE", "REGION", "ACCENT", "ACCENT_ID", "VOICE_UUID",
    "SYSTEM_UUID", "SAMPLE_RATE", "SAMPLE_BITS", "ENCODING", "VOICE_DATA_SZ",
    "VOICE_DESC_SZ", "VOICE_TDAT_START", "VOICE_TDAT_END", "VOICE_AUDIO_START",
    "VOICE_AUDIO_END", "LANGUAGE_CODE_ISO", "LANGUAGE_CODE_MICROSOFT",
    "COUNTRY_CODE_ISO", "BUILD_ID", "UNITTYPE",
]
RESERVED = 1018


@pytest.fixture(scope="module")
def lib():
    L = ctypes.CDLL(os.environ["TESSALINE_LIB"])
    vp, cp, i32 = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int
    sigs = {
        "KLMR_voice_header_new_empty": (vp, []),
        "KLMR_voice_header_set_value": (i32, [vp, cp, i32, cp, i32]),
        "KLMR_voice_header_data_sz": (i32, [vp]),
        "KLMR_voice_header_fill_data": (vp, [vp, vp]),
        "KLMR_voice_header_new_const_sz": (vp, [vp, ctypes.c_int32]),
        "KLMR_voice_header_new_const": (vp, [vp]),
        "KLMR_voice_header_check": (i32, [vp, ctypes.c_int32]),
        "KLMR_voice_header_index_value": (cp, [vp, i32]),
        "KLMR_voice_header_keyval": (cp, [vp, cp, i32]),
        "KLMR_voice_header_header_sz": (i32, [vp]),
        "KLMR_voice_header_no_values": (i32, [vp]),
        "KLMR_voice_header_delete": (None, [vp]),
    }
    for name, (res, args) in sigs.items():
        f = getattr(L, name)
        f.restype, f.argtypes = res, args
    return L


def py_read(img):
    """Independent reader: (size, count, values, reserved int, order)."""
    order = "<"
    size, count, reserved = struct.unpack_from("<iii", img, 0)
    if struct.unpack_from("<I", img, 0)[0] > 12000:
        order = ">"
        size, count, reserved = struct.unpack_from(">iii", img, 0)
    assert 12 <= size <= min(12000, len(img)) and 0 <= count <= 32
    values, pos = [], 12
    for _ in range(count):
        end = img.index(b"\0", pos, size)
        values.append(img[pos:end].decode("utf-8"))
        pos = end + 1
    return size, count, values, reserved, order, pos


def py_write(values, order="<"):
    """Independent writer of the documented layout."""
    body = b"".join(v.encode("utf-8") + b"\0" for v in values)
    size = 12 + (len(body) + 1022 + 3) // 4 * 4
    img = struct.pack(order + "iii", size, len(values), 0) + body + bytes(RESERVED)
    return img + bytes(size - len(img))


def lib_image(lib, h):
    n = lib.KLMR_voice_header_data_sz(h)
    buf = (ctypes.c_ubyte * n)()
    end = lib.KLMR_voice_header_fill_data(h, buf)
    assert 4 <= ctypes.addressof(buf) + n - end <= 7
    return bytes(buf)


def random_values(rng):
    vals = ["TESSALINE HEADER", "2.3"]
    for i in range(2, 32):
        k = rng.randrange(0, 40)
        vals.append("".join(rng.choice("abcXYZ019 _-.é") for _ in range(k)))
    return vals


def exact(data):
    return (ctypes.c_ubyte * len(data)).from_buffer_copy(data) if data else (ctypes.c_ubyte * 1)()


def test_library_header_matches_struct_reader(lib, capfd):
    rng = random.Random(3)
    for _ in range(20):
        vals = random_values(rng)
        h = lib.KLMR_voice_header_new_empty()
        for key, v in zip(KEYS[2:], vals[2:]):
            assert lib.KLMR_voice_header_set_value(h, key.encode(), -1, v.encode(), -1) == 1
        img = lib_image(lib, h)
        size, count, values, reserved, order, pos = py_read(img)
        assert (size, count, order) == (len(img), 32, "<")
        assert size % 4 == 0
        assert values == vals
        assert img[pos:pos + RESERVED] == bytes(RESERVED)
        # Byte for byte what the independent writer produces.
        assert img == py_write(vals)
        lib.KLMR_voice_header_delete(h)
    capfd.readouterr()  # set_value prints "key old-value" lines


@pytest.mark.parametrize("order", ["<", ">"])
def test_struct_written_header_reads_in_place(lib, order):
    rng = random.Random(ord(order))
    for _ in range(20):
        vals = random_values(rng)
        img = py_write(vals, order)
        buf = exact(img)
        h = lib.KLMR_voice_header_new_const_sz(buf, len(img))
        assert h
        assert lib.KLMR_voice_header_header_sz(h) == len(img)
        assert lib.KLMR_voice_header_no_values(h) == 32
        got = [lib.KLMR_voice_header_index_value(h, i).decode("utf-8") for i in range(32)]
        assert got == vals
        assert lib.KLMR_voice_header_keyval(h, b"UNITTYPE", 8).decode("utf-8") == vals[31]
        if order == "<":
            # Written back from the const header: the same bytes.
            assert lib_image(lib, h) == img
        lib.KLMR_voice_header_delete(h)
        del buf


def test_every_truncation_is_refused(lib):
    img = py_write(["TESSALINE HEADER", "2.3"] + ["v%d" % i for i in range(30)])
    for n in range(len(img)):
        buf = exact(img[:n])
        assert lib.KLMR_voice_header_check(buf, n) == 0, n
        assert not lib.KLMR_voice_header_new_const_sz(buf, n), n
    buf = exact(img)
    assert lib.KLMR_voice_header_check(buf, len(img)) == 1


def test_malformed_headers_are_refused(lib):
    good = py_write(["TESSALINE HEADER", "2.3"] + [""] * 30)
    size = len(good)
    spoiled = {
        "count 33": struct.pack("<ii", size, 33) + good[8:],
        "count -1": struct.pack("<ii", size, -1) + good[8:],
        "size 8": struct.pack("<i", 8) + good[4:],
        "size 12001 swapped": struct.pack(">i", 12001) + good[4:],
        "no NUL in values": good[:12] + b"x" * (size - 12),
    }
    for name, img in spoiled.items():
        buf = exact(img)
        assert lib.KLMR_voice_header_check(buf, len(img)) == 0, name
        assert not lib.KLMR_voice_header_new_const_sz(buf, len(img)), name
        assert not lib.KLMR_voice_header_new_const(buf), name
