"""Lexicon-manager image part, read and written by an independent Python
model of its layout (little-endian int32 counts and arrays, NUL-terminated
texts padded to 4 bytes, the tag dictionary image), against the library
loaded through ctypes."""
import ctypes
import os
import random
import struct

lib = ctypes.CDLL(os.environ["TESSALINE_LIB"])
vp = ctypes.c_void_p


class Search(ctypes.Structure):
    _fields_ = [("lexname", ctypes.c_char_p), ("word", ctypes.c_char_p),
                ("pron", ctypes.c_char_p), ("entry", ctypes.c_char_p),
                ("freq", ctypes.c_int32), ("dflt", ctypes.c_int32)]


class Mgr(ctypes.Structure):
    _fields_ = [("first", vp), ("no_lex", ctypes.c_int32), ("no_system", ctypes.c_int32)]


lib.KLMR_lexicon_search_new.restype = ctypes.POINTER(Search)
lib.KLMR_lexicon_search_delete.argtypes = [ctypes.POINTER(Search)]
lib.KLMR_lexicon_new_system.restype = vp
lib.KLMR_lexicon_new_system.argtypes = [ctypes.c_char_p, ctypes.c_int]
lib.KLMR_lexicon_add_entry.argtypes = [vp, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int,
                                       ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_int]
lib.KLMR_lexicon_lookup.argtypes = [vp, ctypes.POINTER(Search), ctypes.c_char_p, ctypes.c_int,
                                    ctypes.c_char_p, ctypes.c_int]
lib.KLMR_lexicon_set_next_lexicon.argtypes = [vp, vp]
lib.KLMR_lexicon_next_lexicon.argtypes = [vp]
lib.KLMR_lexicon_next_lexicon.restype = vp
lib.KLMR_lexmgr_new_empty.restype = ctypes.POINTER(Mgr)
lib.KLMR_lexmgr_new_const_sz.restype = ctypes.POINTER(Mgr)
lib.KLMR_lexmgr_new_const_sz.argtypes = [vp, ctypes.c_int]
lib.KLMR_lexmgr_delete.argtypes = [ctypes.POINTER(Mgr)]
lib.KLMR_lexmgr_data_sz.argtypes = [ctypes.POINTER(Mgr)]
lib.KLMR_lexmgr_fill_data.argtypes = [ctypes.POINTER(Mgr), vp]
lib.KLMR_lexmgr_fill_data.restype = vp


def pad4(b: bytes) -> bytes:
    return b + b"\0" * (-len(b) % 4)


def dict_image(words):
    return struct.pack("<i", len(words)) + pad4(b"".join(w + b"\0" for w in words))


def lexicon_record(name, entries, tags):
    """entries: list of (word, tag, pron, freq, default)."""
    n = len(entries)
    out = struct.pack("<i", n)
    out += struct.pack("<%di" % n, *[tags.index(e[1]) + 1 for e in entries])
    out += struct.pack("<%di" % n, *[e[3] for e in entries])
    out += struct.pack("<%di" % n, *[e[4] for e in entries])
    out += struct.pack("<%di" % n, *[len(e[0]) for e in entries])
    words = b"".join(e[0] + b"\0" for e in entries)
    prons = b"".join(e[2] + b"\0" for e in entries)
    out += struct.pack("<ii", len(words), len(prons))
    out += pad4(name + b"\0" + words + prons)
    return out + dict_image(tags)


def parse_manager(buf):
    """The model's reader: returns [(name, {(word, tag): (pron, freq, dflt)})]."""
    pos = 0

    def i32():
        nonlocal pos
        v = struct.unpack_from("<i", buf, pos)[0]
        pos += 4
        return v

    lexicons = []
    for _ in range(i32()):
        n = i32()
        tag_idx = [i32() for _ in range(n)]
        freq = [i32() for _ in range(n)]
        dflt = [i32() for _ in range(n)]
        wlen = [i32() for _ in range(n)]
        W, P = i32(), i32()
        start = pos
        end_name = buf.index(b"\0", pos)
        name = buf[pos:end_name]
        texts = buf[end_name + 1:end_name + 1 + W + P]
        words = texts[:W].split(b"\0")[:n]
        prons = texts[W:].split(b"\0")[:n]
        assert [len(w) for w in words] == wlen
        pos = start + len(pad4(buf[start:end_name + 1 + W + P]))
        count = i32()
        tagwords = buf[pos:].split(b"\0")[:count]
        pos += len(pad4(b"".join(t + b"\0" for t in tagwords)))
        entries = {(words[i], tagwords[tag_idx[i] - 1]): (prons[i], freq[i], dflt[i]) for i in range(n)}
        lexicons.append((name, entries))
    assert pos == len(buf)
    return lexicons


def lookup(lex, s, word, tag):
    r = lib.KLMR_lexicon_lookup(lex, s, word, len(word), tag, len(tag))
    return r, s.contents.pron, s.contents.freq, s.contents.dflt, s.contents.lexname


def test_hand_built_image_loads_and_answers():
    tags = [b"default", b"noun"]
    entries = [(b"stone", b"default", b"s t o1 n", 4, 1), (b"stone", b"noun", b"S", 2, 0),
               (b"\xc3\xa9t\xc3\xa9", b"default", b"e1 t e1", 9, 1), (b"x", b"noun", b"k s", 1, 0)]
    image = struct.pack("<i", 2) + lexicon_record(b"first", entries, tags) + \
        lexicon_record(b"second", [(b"rock", b"default", b"r o1 k", 3, 1)], [b"default"])
    buf = ctypes.create_string_buffer(image, len(image))
    mgr = lib.KLMR_lexmgr_new_const_sz(buf, len(image))
    assert mgr
    assert mgr.contents.no_lex == 2 and mgr.contents.no_system == 2
    assert lib.KLMR_lexmgr_data_sz(mgr) == len(image)
    s = lib.KLMR_lexicon_search_new()
    first = mgr.contents.first
    second = lib.KLMR_lexicon_next_lexicon(first)
    assert lookup(first, s, b"stone", b"") == (1, b"s t o1 n", 4, 1, b"first")
    assert lookup(first, s, b"stone", b"noun") == (1, b"S", 2, 0, b"first")
    assert s.contents.entry == b"noun"
    assert lookup(first, s, b"x", b"") == (0, b"", 0, 0, b"")
    assert lookup(first, s, b"x", b"verb")[0] == 0
    assert lookup(first, s, "été".encode(), b"default")[1] == b"e1 t e1"
    assert lookup(second, s, b"rock", b"")[1:] == (b"r o1 k", 3, 1, b"second")
    # Written again, the part is the same bytes.
    out = ctypes.create_string_buffer(len(image))
    lib.KLMR_lexmgr_fill_data(mgr, out)
    assert out.raw == image
    # Every shorter size is refused.
    for cut in range(4, len(image), 4):
        short = ctypes.create_string_buffer(image[:cut], cut)
        assert not lib.KLMR_lexmgr_new_const_sz(short, cut)
    lib.KLMR_lexicon_search_delete(s)
    lib.KLMR_lexmgr_delete(mgr)


def test_written_image_matches_the_model():
    rng = random.Random(5)
    model = {}
    lex = lib.KLMR_lexicon_new_system(b"sys", 3)
    for _ in range(400):
        word = bytes(rng.choice(b"abcdef") for _ in range(rng.randint(1, 6)))
        tag = rng.choice([b"default", b"noun", b"letter"])
        pron = b" ".join(bytes([c]) for c in word) + (b"1" if rng.random() < 0.5 else b"")
        freq, dflt = rng.randint(-3, 9), int(tag == b"default")
        assert lib.KLMR_lexicon_add_entry(lex, word, len(word), tag, len(tag), pron, len(pron), dflt, freq) == 1
        model[(word, tag)] = (pron, freq, dflt)
    mgr = lib.KLMR_lexmgr_new_empty()
    mgr.contents.first = lex
    mgr.contents.no_lex = 1
    mgr.contents.no_system = 1
    size = lib.KLMR_lexmgr_data_sz(mgr)
    out = ctypes.create_string_buffer(size)
    assert lib.KLMR_lexmgr_fill_data(mgr, out) == ctypes.addressof(out) + size
    parsed = parse_manager(out.raw)
    assert parsed == [(b"sys", model)]
    lib.KLMR_lexmgr_delete(mgr)
