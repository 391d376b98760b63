"""A voice built through the library's build operations (ctypes), written as
an image by the library and read back by the independent layout walker of
tests/support/voice_image_walk.py, then loaded by the library.  (Token rows
and next-best links need the feature step; the C++ tests run the same
walker over the complete test voice, rows included.)"""
import ctypes
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.environ["TESSALINE_SOURCE_DIR"], "tests", "support"))
import voice_image_walk  # noqa: E402

L = ctypes.CDLL(os.environ["TESSALINE_LIB"])
vp, cp, i32 = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int
SIGS = {
    "KLMR_voice_new_empty": (vp, []),
    "KLMR_voice_delete": (None, [vp]),
    "KLMR_voice_set_phone": (i32, [vp, cp, i32, cp, i32, cp, i32, cp, i32] + [i32] * 8),
    "KLMR_voice_add_xml": (i32, [vp, cp, i32]),
    "KLMR_voice_set_onset": (i32, [vp, cp, i32]),
    "KLMR_voice_finalise_model": (i32, [vp]),
    "KLMR_voice_finalise_features": (i32, [vp]),
    "KLMR_voice_finalise_tdat": (i32, [vp]),
    "KLMR_voice_buildfinished": (i32, [vp]),
    "KLMR_voice_type_stats_set": (i32, [vp]),
    "KLMR_voice_get_header": (vp, [vp]),
    "KLMR_voice_error": (vp, [vp]),
    "KLMR_error_get": (cp, [vp]),
    "KLMR_voice_pidx2phone": (cp, [vp, i32]),
    "KLMR_featmgr_add_featmgr": (vp, [vp, i32]),
    "KLMR_featmgr_set_feat": (i32, [vp, cp, i32, cp, i32, i32]),
    "KLMR_featmgr_width": (i32, [vp]),
    "KLMR_lexmgr_add_lexmgr": (vp, [vp]),
    "KLMR_lexmgr_add_lexicon_back": (vp, [vp, cp, i32]),
    "KLMR_lexicon_add_entry": (i32, [vp, cp, i32, cp, i32, cp, i32, i32, i32]),
    "KLMR_lexmgr_data_sz": (i32, [vp]),
    "KLMR_audmgr_add_audmgr": (vp, [vp, i32, i32, i32, i32]),
    "KLMR_audmgr_addspt": (i32, [vp, cp, i32, vp, i32, ctypes.c_float, ctypes.c_float]),
    "KLMR_voice_header_finalise": (i32, [vp]),
    "KLMR_voice_header_data_sz": (i32, [vp]),
    "KLMR_voice_header_fill_data": (vp, [vp, vp]),
    "KLMR_voice_data_sz_offsets": (i32, [vp] + [ctypes.POINTER(ctypes.c_int32)] * 4),
    "KLMR_voice_fill_data": (vp, [vp, vp]),
    "KLMR_voice_data_new": (vp, [ctypes.c_int32]),
    "KLMR_voice_new_const": (vp, [vp, ctypes.c_int32]),
}
for name, (res, args) in SIGS.items():
    f = getattr(L, name)
    f.restype, f.argtypes = res, args

PHONES = [(b"#", 0), (b"a", 1), (b"t", 0), (b"s", 0)]
RECORDINGS = [(b"utt001", [1, -2, 3, 30000, -30000]), (b"utt002", list(range(-50, 51, 7)))]


def build():
    v = L.KLMR_voice_new_empty()
    for k, (name, syl) in enumerate(PHONES):
        L.KLMR_voice_set_phone(v, name, 1, b"c", 1, b"m", 1, b"p", 1, 0, syl,
                               k, 10 + k, 20 + k, 30 + k, 40 + k, 50 + k)
    for x in (b"spurt", b"mark"):
        L.KLMR_voice_add_xml(v, x, len(x))
    L.KLMR_voice_set_onset(v, b"s_t", 3)
    assert L.KLMR_voice_finalise_model(v) == 1
    L.KLMR_featmgr_add_featmgr(v, 4)
    L.KLMR_featmgr_set_feat(v, b"p1", 2, b"phone", 5, 0)
    L.KLMR_featmgr_set_feat(v, b"durp1", 5, b"", 0, 3)
    L.KLMR_voice_finalise_features(v)
    L.KLMR_voice_finalise_tdat(v)
    L.KLMR_voice_type_stats_set(v)
    lexmgr = L.KLMR_lexmgr_add_lexmgr(v)
    lex = L.KLMR_lexmgr_add_lexicon_back(v, b"main", 4)
    L.KLMR_lexicon_add_entry(lex, b"tas", 3, b"default", 7, b"t a1 s", 6, 1, 2)
    L.KLMR_audmgr_add_audmgr(v, 0, 4, 1000, 16000)
    for name, samples in RECORDINGS:
        buf = (ctypes.c_int16 * len(samples))(*samples)
        assert L.KLMR_audmgr_addspt(v, name, len(name), buf, 2 * len(samples), 0.5, 2.0) == 1
    L.KLMR_voice_buildfinished(v)
    return v, lexmgr


def write(v):
    assert L.KLMR_voice_header_finalise(v) == 1
    h = L.KLMR_voice_get_header(v)
    hs = L.KLMR_voice_header_data_sz(h)
    offs = [ctypes.c_int32() for _ in range(4)]
    ds = L.KLMR_voice_data_sz_offsets(v, *[ctypes.byref(o) for o in offs])
    buf = ctypes.create_string_buffer(hs + ds)
    L.KLMR_voice_header_fill_data(h, buf)
    end = L.KLMR_voice_fill_data(v, ctypes.addressof(buf) + hs)
    assert end == ctypes.addressof(buf) + hs + ds
    return buf.raw, [o.value for o in offs], ds


def test_walker_reads_every_part_of_a_built_voice():
    v, lexmgr = build()
    try:
        img, (ts, te, as_, ae), ds = write(v)
        # No letter-to-sound systems: an empty manager, one empty name
        # dictionary (4 bytes); no cost model: an empty part.
        w = voice_image_walk.walk(img, L.KLMR_lexmgr_data_sz(lexmgr), 4, 0)
        o = w["offsets"]
        assert (o["rows"], o["rows_end"], o["audio"], o["audio_end"]) == (ts, te, as_, ae)
        assert w["size"] - w["header_sz"] == ds
        assert w["values"][0] == "TESSALINE HEADER"
        assert int(w["values"][21]) == ds
        assert w["dicts"][2] == [n.decode() for n, _ in PHONES]
        assert w["dicts"][3] == ["spurt", "mark"]
        assert w["dicts"][6] == ["s_t"]
        assert w["dicts"][5] == ["c", "m", "p"]
        p = w["phones"]
        assert (p["n"], p["real"], p["archi"]) == (4, 4, 0)
        for k, (name, syl) in enumerate(PHONES):
            e = p["entries"][k]
            assert e[0:3] == [1, 2, 3] and e[3] == 0 and e[4] == syl
            assert e[5:11] == [k, 10 + k, 20 + k, 30 + k, 40 + k, 50 + k]
            assert L.KLMR_voice_pidx2phone(v, k + 1) == name
        assert [f["label"] for f in w["features"]] == ["p1", "durp1"]
        assert [f["precision"] for f in w["features"]] == [0, 3]
        t = w["tdat"]
        assert t["types"] == 5 * 5 and t["tokens"] == 0 and t["stats_flag"] == 1
        assert set(t["counts"]) == {0} and set(t["first"]) == {0}
        assert w["stats"] == [0.0] * (66 * 25)
        s = w["store"]
        assert (s["recordings"], s["rate"], s["codec"]) == (2, 16000, 0)
        assert s["names"] == [n.decode() for n, _ in RECORDINGS]
        assert s["lengths"] == [len(x) for _, x in RECORDINGS]
        assert s["starts"] == [0, len(RECORDINGS[0][1])]
        assert s["recording_sums"] == [sum(x) for _, x in RECORDINGS]
        assert s["val1"] == [0.5, 0.5] and s["val2"] == [2.0, 2.0]
        # The raw audio is padded to whole ints before the names.
        assert (o["audio_end"] - o["audio"]) % 4 == 0
        assert w["library"] == {"count": 0, "descriptions": [], "names": []}
        assert o["library"] + 8 == ds  # an empty library ends the image

        # The library reads the same image back; its only message is the
        # absent cost model.
        block = L.KLMR_voice_data_new(len(img))
        ctypes.memmove(block, img, len(img))
        loaded = L.KLMR_voice_new_const(block, len(img))
        try:
            assert L.KLMR_error_get(L.KLMR_voice_error(loaded)) == b"Cfmgr: Broken cost architecture\n"
            assert L.KLMR_voice_pidx2phone(loaded, 3) == b"t"
        finally:
            L.KLMR_voice_delete(loaded)
    finally:
        L.KLMR_voice_delete(v)


def test_header_layout_matches_the_walk_of_every_truncated_store():
    """The store's audio stretch moves with its size: the walker finds the
    audio where the header says for recordings of every length 0-6."""
    for n in range(7):
        v = L.KLMR_voice_new_empty()
        L.KLMR_voice_set_phone(v, b"#", 1, b"", 0, b"", 0, b"", 0, 0, 0, 0, 0, 0, 0, 0, 0)
        L.KLMR_voice_finalise_model(v)
        L.KLMR_voice_finalise_features(v)
        L.KLMR_voice_finalise_tdat(v)
        L.KLMR_audmgr_add_audmgr(v, 0, 2, 100, 8000)
        samples = (ctypes.c_int16 * max(n, 1))(*range(1, n + 1))
        L.KLMR_audmgr_addspt(v, b"r", 1, samples, 2 * n, 0.0, 0.0)
        try:
            img, (ts, te, as_, ae), ds = write(v)
            w = voice_image_walk.walk(img, 4, 4, 0)
            assert (w["offsets"]["audio"], w["offsets"]["audio_end"]) == (as_, ae)
            assert ae - as_ == (2 * n + 3) // 4 * 4
            assert w["store"]["recording_sums"] == [n * (n + 1) // 2]
        finally:
            L.KLMR_voice_delete(v)
