"""Independent Python model of the toolkit's string hash, the dictionary
image and the compact dictionary file, checked byte for byte against the
library (loaded through ctypes)."""
import ctypes
import os
import random
import struct

import pytest

K = 17109811
M = 1 << 32

lib = ctypes.CDLL(os.environ["TESSALINE_LIB"])
vp = ctypes.c_void_p
lib.KLUX_dict_new_empty.restype = vp
lib.KLUX_dict_new_empty.argtypes = [ctypes.c_int]
lib.KLUX_dict_add_entry.argtypes = [vp, ctypes.c_char_p, ctypes.c_int]
lib.KLUX_dict_lookup_word.argtypes = [vp, ctypes.c_char_p, ctypes.c_int]
lib.KLUX_dict_data_sz.argtypes = [vp]
lib.KLUX_dict_fill_data.argtypes = [vp, vp]
lib.KLUX_dict_fill_data.restype = vp
lib.KLUX_dict_write_sz.argtypes = [vp]
lib.KLUX_dict_write.argtypes = [vp, vp, ctypes.c_int]
lib.KLUX_dict_write.restype = vp
lib.KLUX_dict_new_const_sz.argtypes = [vp, ctypes.c_int]
lib.KLUX_dict_new_const_sz.restype = vp
lib.KLUX_dict_delete.argtypes = [vp]
lib.KLUX_hash_function.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
lib.KLUX_hash_function.restype = ctypes.c_uint32


def signed(b):
    return b - 256 if b >= 128 else b


def khash(key: bytes) -> int:
    h = 0
    for i in range(0, len(key), 2):
        b0 = signed(key[i])
        b1 = signed(key[i + 1]) if i + 1 < len(key) else 0
        h = ((h + b0 * 256 + b1) * K) % M
    return ((h + len(key)) * K) % M


def nobytes(v):
    return 1 if v < 256 else (2 if v < 65536 else 4)


def dict_image(words):
    body = b"".join(w + b"\0" for w in words)
    img = struct.pack("<i", len(words)) + body
    return img + b"\0" * (-len(img) % 4)


def cdict_file(words, nbuckets, swap):
    """The compact dictionary file of words added in order to a dictionary
    whose hash has nbuckets buckets (chains in insertion order)."""
    order = "big" if swap else "little"
    chains = [[] for _ in range(nbuckets)]
    for i, w in enumerate(words):
        chains[khash(w) & (nbuckets - 1)].append((w, i + 1))
    n = len(words)
    bszdat = nobytes(n)
    area = sum(len(w) + 2 + bszdat for w in words) + nbuckets
    width = nobytes(area)
    lookup = [0] * n
    buckets = []
    data = bytearray()
    for chain in chains:
        buckets.append(len(data))
        for w, idx in chain:
            data.append(len(w))
            lookup[idx - 1] = len(data)
            data += w + b"\0" + idx.to_bytes(bszdat, order)
        data.append(0)
    assert len(data) == area
    tables = b"".join(x.to_bytes(width, order) for x in lookup + buckets)
    datasz = len(tables) + len(data)
    head = struct.pack((">" if swap else "<") + "6i", n, bszdat, width, width, nbuckets, datasz)
    return head + tables + bytes(data)


def random_words(rng, count, maxlen):
    seen = set()
    while len(seen) < count:
        w = bytes(rng.randrange(1, 256) for _ in range(rng.randrange(1, maxlen + 1)))
        seen.add(w)
    return sorted(seen, key=lambda _: rng.random())


def make_dict(words, n):
    d = lib.KLUX_dict_new_empty(n)
    assert d
    for i, w in enumerate(words):
        assert lib.KLUX_dict_add_entry(d, w, len(w)) == i + 1
    return d


def test_worked_hash_values():
    assert [khash(w) for w in (b"a", b"ab", b"abc", b"hello")] == [
        3929054259, 59602712, 454254095, 1854023768]


def test_hash_function_bytes_match_model():
    rng = random.Random(5)
    out = (ctypes.c_ubyte * 8)()
    for _ in range(3000):
        key = bytes(rng.randrange(1, 256) for _ in range(rng.randrange(1, 30)))
        r = lib.KLUX_hash_function(key, len(key), out, 32)
        want = [((khash(key) >> (8 * i)) & 0xFF) or 1 for i in range(4)]
        assert list(out[:4]) == want
        assert r == sum(b << (8 * i) for i, b in enumerate(want))


@pytest.mark.parametrize("n,nbuckets,count,maxlen", [
    (0, 128, 3, 4), (2, 2, 60, 12), (37, 64, 300, 20), (0, 128, 700, 254)])
def test_image_and_compact_file_bytes(n, nbuckets, count, maxlen):
    rng = random.Random(count)
    words = random_words(rng, count, maxlen)
    d = make_dict(words, n)
    try:
        img = dict_image(words)
        assert lib.KLUX_dict_data_sz(d) == len(img)
        buf = ctypes.create_string_buffer(len(img))
        end = lib.KLUX_dict_fill_data(d, buf)
        assert end == ctypes.addressof(buf) + len(img)
        assert buf.raw == img

        for swap in (0, 1):
            want = cdict_file(words, nbuckets, swap)
            assert lib.KLUX_dict_write_sz(d) == len(want)
            out = ctypes.create_string_buffer(len(want))
            end = lib.KLUX_dict_write(d, out, swap)
            assert end == ctypes.addressof(out) + len(want)
            assert out.raw == want
    finally:
        lib.KLUX_dict_delete(d)


def test_const_dictionary_over_model_image():
    rng = random.Random(11)
    words = random_words(rng, 200, 30)
    img = dict_image(words)
    buf = ctypes.create_string_buffer(img, len(img))
    c = lib.KLUX_dict_new_const_sz(buf, len(img))
    assert c
    try:
        for i, w in enumerate(words):
            assert lib.KLUX_dict_lookup_word(c, w, len(w)) == i + 1
    finally:
        lib.KLUX_dict_delete(c)
