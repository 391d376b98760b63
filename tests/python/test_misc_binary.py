"""Binary writers of the toolkit checked against Python's struct module.

The library is loaded through ctypes from TESSALINE_LIB. Random values use
fixed seeds so that a failure can be reproduced.
"""
import ctypes
import os
import random
import struct
import tempfile

LIB = ctypes.CDLL(os.environ["TESSALINE_LIB"])

LIBC = ctypes.CDLL(None)
LIBC.fopen.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
LIBC.fopen.restype = ctypes.c_void_p
LIBC.fclose.argtypes = [ctypes.c_void_p]

LIB.KLUX_write_bytes.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
LIB.KLUX_write_bytes.restype = ctypes.c_void_p
LIB.KLUX_read_bytes.argtypes = [ctypes.c_void_p, ctypes.c_int]
LIB.KLUX_read_bytes.restype = ctypes.c_uint32
LIB.KLUX_int_write.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
LIB.KLUX_int_write.restype = ctypes.c_void_p
LIB.KLUX_intarray_new.restype = ctypes.c_void_p
LIB.KLUX_intarray_add.argtypes = [ctypes.c_void_p, ctypes.c_int32]
LIB.KLUX_intarray_sz.argtypes = [ctypes.c_void_p]
LIB.KLUX_intarray_idx.argtypes = [ctypes.c_void_p, ctypes.c_int]
LIB.KLUX_intarray_idx.restype = ctypes.c_int32
LIB.KLUX_intarray_write_sz.argtypes = [ctypes.c_void_p]
LIB.KLUX_intarray_write.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
LIB.KLUX_intarray_write.restype = ctypes.c_void_p
LIB.KLUX_intarray_read.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p), ctypes.c_int]
LIB.KLUX_intarray_delete.argtypes = [ctypes.c_void_p]
LIB.KLUX_char255_write.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p]
LIB.KLUX_char255_write.restype = ctypes.c_void_p
LIB.KLUX_char255_read.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]


def random_ints(rng, n):
    vals = [rng.randint(-2**31, 2**31 - 1) for _ in range(n)]
    return vals + [-2**31, 2**31 - 1, 0, -1, 1][: max(0, n - len(vals))]


def test_write_bytes_matches_struct():
    rng = random.Random(7)
    buf = ctypes.create_string_buffer(8)
    for _ in range(2000):
        v = rng.randint(-2**31, 2**31 - 1)
        for n, fmt, mask in ((1, "<B", 0xFF), (2, "<H", 0xFFFF), (4, "<I", 0xFFFFFFFF)):
            end = LIB.KLUX_write_bytes(buf, v, n)
            assert end == ctypes.addressof(buf) + n
            assert buf.raw[:n] == struct.pack(fmt, v & mask)
            assert LIB.KLUX_read_bytes(buf, n) == v & mask


def test_int_write_matches_struct():
    rng = random.Random(11)
    for n in (1, 2, 5, 64, 333):
        vals = random_ints(rng, n)
        src = (ctypes.c_int32 * n)(*vals)
        for swap, order in ((0, "<"), (1, ">")):
            dst = ctypes.create_string_buffer(4 * n)
            end = LIB.KLUX_int_write(src, dst, n, swap)
            assert end == ctypes.addressof(dst) + 4 * n
            assert dst.raw == struct.pack("%s%di" % (order, n), *vals)


def test_intarray_image_round_trip_against_struct():
    rng = random.Random(13)
    for n in (0, 1, 9, 100, 1000):
        vals = random_ints(rng, n)
        arr = LIB.KLUX_intarray_new()
        for v in vals:
            assert LIB.KLUX_intarray_add(arr, v) == 1
        assert LIB.KLUX_intarray_write_sz(arr) == 4 + 4 * n
        for swap, order in ((0, "<"), (1, ">")):
            out = ctypes.create_string_buffer(4 + 4 * n)
            LIB.KLUX_intarray_write(arr, out, swap)
            assert out.raw == struct.pack("%s%di" % (order, n + 1), n, *vals)
            # struct's own image read back by the library
            with tempfile.NamedTemporaryFile() as tmp:
                tmp.write(struct.pack("%s%di" % (order, n + 1), n, *vals))
                tmp.flush()
                fp = LIBC.fopen(tmp.name.encode(), b"rb")
                got = ctypes.c_void_p()
                assert LIB.KLUX_intarray_read(fp, ctypes.byref(got), swap) == 1 + 4 * n
                LIBC.fclose(fp)
                assert [LIB.KLUX_intarray_idx(got, i) for i in range(LIB.KLUX_intarray_sz(got))] == vals
                LIB.KLUX_intarray_delete(got)
        LIB.KLUX_intarray_delete(arr)


def test_char255_against_python_bytes():
    rng = random.Random(17)
    for _ in range(200):
        text = bytes(rng.randint(1, 255) for _ in range(rng.randint(0, 255)))
        out = ctypes.create_string_buffer(len(text) + 1)
        LIB.KLUX_char255_write(text, len(text), out)
        assert out.raw == bytes([len(text)]) + text
        with tempfile.NamedTemporaryFile() as tmp:
            tmp.write(out.raw)
            tmp.flush()
            fp = LIBC.fopen(tmp.name.encode(), b"rb")
            buf = ctypes.create_string_buffer(256)
            ln = ctypes.c_int(-1)
            assert LIB.KLUX_char255_read(fp, buf, ctypes.byref(ln)) == 1 + len(text)
            LIBC.fclose(fp)
            assert ln.value == len(text)
            assert buf.value == text
