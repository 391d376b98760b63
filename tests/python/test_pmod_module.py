"""The scripting module _tessaline_pmod on the real interpreter: the shared
binding runtime, argument conversion with its TypeError messages, text
arguments, reference counts and freeing records in any order.

The records come from the sibling module tessaline; an empty voice is
enough here, since every check looks at how arguments reach the engine
(a call that reaches it leaves status messages in the utterance's error
log and returns 1; a NULL record makes it return 0 and touch nothing)."""
import gc
import itertools
import os
import subprocess
import sys
import textwrap
import tracemalloc

import pytest


def run_fresh(code):
    """Runs code in a new interpreter (same environment); returns stdout."""
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)],
                          capture_output=True, text=True, env=os.environ.copy(), timeout=120)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout


@pytest.fixture
def mods():
    import _tessaline_pmod
    import tessaline
    import tessaline_testptr
    return _tessaline_pmod, tessaline, tessaline_testptr


class Records:
    def __init__(self, tessaline):
        self.voice = tessaline.KLMR_voice_new_empty()
        self.spurt = tessaline.KLMR_spurt_new(self.voice)
        self.lx = tessaline.KLMR_lexicon_search_new()
        self.lts = tessaline.KLMR_lts_search_new(0)
        self.abuf = tessaline.KLMR_abuf_new(16000)

    def args(self, xml="<spurt >hello</spurt>"):
        return [xml, self.spurt, self.lx, self.lts, self.abuf]


XML = "<spurt >hello world</spurt>"


# ------------------------------------------------------------ shared runtime

def test_module_alone_creates_the_shared_runtime():
    out = run_fresh("""
        import sys
        assert "swig_runtime_data4" not in sys.modules
        import _tessaline_pmod
        rt = sys.modules["swig_runtime_data4"]
        cap = rt.type_pointer_capsule
        print(type(cap).__name__, "tessaline" in sys.modules)
        print(sorted(n for n in dir(_tessaline_pmod) if not n.startswith("__")))
        print(_tessaline_pmod.__name__)
    """).split("\n")
    assert out[0] == "PyCapsule False"
    # Two functions, no classes, no constants.
    assert out[1] == "['KLMRPMOD_pmod', 'KLMRPMOD_spurt_synth']"
    assert out[2] == "_tessaline_pmod"


@pytest.mark.parametrize("first", ["tessaline", "_tessaline_pmod"])
def test_pointer_objects_convert_in_either_import_order(first):
    second = "_tessaline_pmod" if first == "tessaline" else "tessaline"
    out = run_fresh(f"""
        import sys
        import {first}
        cap = sys.modules["swig_runtime_data4"].type_pointer_capsule
        import {second}
        import _tessaline_pmod as m, tessaline as t
        # one table for both modules
        assert sys.modules["swig_runtime_data4"].type_pointer_capsule is cap
        v = t.KLMR_voice_new_empty()
        s = t.KLMR_spurt_new(v)
        lx, lts, ab = t.KLMR_lexicon_search_new(), t.KLMR_lts_search_new(0), t.KLMR_abuf_new(16000)
        # proxies and bare pointer objects alike
        r1 = m.KLMRPMOD_spurt_synth("<spurt >a b</spurt>", s, lx, lts, ab)
        r2 = m.KLMRPMOD_spurt_synth("<spurt >a b</spurt>", s.this, lx.this, lts.this, ab.this)
        print("result", type(r1).__name__, r1, r2, t.KLMR_spurt_error(s) != "",
              m.KLMRPMOD_pmod(ab.this))
    """)
    assert out.split("\n")[-2].split() == ["result", "int", "1", "1", "True", "1"]


def test_three_modules_share_one_table(mods):
    m, t, tp = mods
    # the test module's char * pointer is accepted by the module
    rec = Records(t)
    p = tp.testptr_text(XML.encode())
    try:
        assert m.KLMRPMOD_spurt_synth(p, rec.spurt, rec.lx, rec.lts, rec.abuf) == 1
        from_pointer = t.KLMR_spurt_error(rec.spurt)
    finally:
        tp.testptr_free(p)
    assert m.KLMRPMOD_spurt_synth(XML, rec.spurt, rec.lx, rec.lts, rec.abuf) == 1
    assert t.KLMR_spurt_error(rec.spurt) == from_pointer != ""


# ------------------------------------------------------------ TypeError table

TYPES = ["char *", "KLMR_spurt *", "KLMR_lexicon_search *", "KLMR_lts_search *", "KLMR_abuf *"]


class Wrapper:
    """A script-level class holding a pointer object in "this"."""
    def __init__(self, this):
        self.this = this


def bad_values(rec, position):
    """Values that must not convert at the given argument position (0-based)."""
    wrong = rec.abuf if position != 4 else rec.spurt  # a pointer of another type
    return {
        "int": 12345,
        "float": 1.5,
        "wrong pointer proxy": wrong,
        "wrong pointer object": wrong.this,
        "wrapper of wrong pointer": Wrapper(wrong.this),
        "wrapper without pointer": Wrapper(7),
        "list": [rec.spurt],
    }


@pytest.mark.parametrize("position", range(5))
def test_type_errors_name_the_argument(mods, position):
    m, t, _ = mods
    rec = Records(t)
    for label, value in bad_values(rec, position).items():
        args = rec.args(XML)
        args[position] = value
        with pytest.raises(TypeError) as err:
            m.KLMRPMOD_spurt_synth(*args)
        assert str(err.value) == (f"in method 'KLMRPMOD_spurt_synth', argument {position + 1} "
                                  f"of type '{TYPES[position]}'"), label
    # the engine was never reached
    assert t.KLMR_spurt_error(rec.spurt) == ""
    assert t.KLMR_spurt_status(rec.spurt) == 0


@pytest.mark.parametrize("position", range(5))
def test_none_is_null_and_does_nothing(mods, position):
    m, t, _ = mods
    rec = Records(t)
    args = rec.args(XML)
    args[position] = None
    assert m.KLMRPMOD_spurt_synth(*args) == 0
    assert t.KLMR_spurt_error(rec.spurt) == ""
    assert t.KLMR_spurt_info(rec.spurt) == ""


@pytest.mark.parametrize("position", range(1, 5))
def test_wrappers_with_this_convert_like_the_pointer(mods, position):
    m, t, _ = mods
    rec = Records(t)
    args = rec.args(XML)
    args[position] = Wrapper(args[position].this)
    assert m.KLMRPMOD_spurt_synth(*args) == 1
    assert t.KLMR_spurt_error(rec.spurt) != ""


def test_pmod_argument_checks(mods):
    m, t, _ = mods
    rec = Records(t)
    assert m.KLMRPMOD_pmod(rec.abuf) == 1
    assert m.KLMRPMOD_pmod(Wrapper(rec.abuf.this)) == 1
    assert m.KLMRPMOD_pmod(None) == 1
    for value in (3, rec.spurt, rec.spurt.this, "text"):
        with pytest.raises(TypeError) as err:
            m.KLMRPMOD_pmod(value)
        assert str(err.value) == "in method 'KLMRPMOD_pmod', argument 1 of type 'KLMR_abuf *'"
    with pytest.raises(TypeError):
        m.KLMRPMOD_pmod()
    with pytest.raises(TypeError):
        m.KLMRPMOD_pmod(rec.abuf, rec.abuf)


@pytest.mark.parametrize("count", [0, 4, 6])
def test_wrong_argument_count(mods, count):
    m, t, _ = mods
    rec = Records(t)
    args = (rec.args(XML) * 2)[:count]
    with pytest.raises(TypeError):
        m.KLMRPMOD_spurt_synth(*args)
    assert t.KLMR_spurt_error(rec.spurt) == ""


def test_docstrings(mods):
    m, _, _ = mods
    assert m.KLMRPMOD_pmod.__doc__ == "KLMRPMOD_pmod(KLMR_abuf ab) -> int"
    assert m.KLMRPMOD_spurt_synth.__doc__ == (
        "\nKLMRPMOD_spurt_synth(char spurtxml, KLMR_spurt spurt, KLMR_lexicon_search lxsrch, "
        "\n    KLMR_lts_search ltssrch, KLMR_abuf abuf) -> int\n")


# ------------------------------------------------------------ text arguments

@pytest.mark.parametrize("text", ["<spurt >hello world</spurt>",
                                  "<spurt >gr\u00fc\u00dfe caf\u00e9 \u65e5\u672c</spurt>",
                                  "no spurt element here"])
def test_str_and_bytes_xml_read_the_same(mods, text):
    m, t, tp = mods
    logs = []
    p = tp.testptr_text(text.encode("utf-8"))
    try:
        for xml in (text, text.encode("utf-8"), p):
            rec = Records(t)
            r = m.KLMRPMOD_spurt_synth(xml, rec.spurt, rec.lx, rec.lts, rec.abuf)
            logs.append((r, t.KLMR_spurt_status(rec.spurt), t.KLMR_spurt_no_words(rec.spurt),
                         t.KLMR_spurt_error(rec.spurt), t.KLMR_spurt_info(rec.spurt)))
    finally:
        tp.testptr_free(p)
    assert logs[0] == logs[1] == logs[2]
    words = text.split(">", 1)[1].rsplit("<", 1)[0].split() if text.startswith("<spurt") else []
    assert logs[0][2] == len(words)
    for w in words:
        # the words reach the pronunciation step as UTF-8 text
        assert f"no pron for '{w}'" in logs[0][4]


def test_unencodable_str_is_a_type_error(mods):
    m, t, _ = mods
    rec = Records(t)
    with pytest.raises(TypeError) as err:
        m.KLMRPMOD_spurt_synth("<spurt >\udc80</spurt>", rec.spurt, rec.lx, rec.lts, rec.abuf)
    assert str(err.value) == "in method 'KLMRPMOD_spurt_synth', argument 1 of type 'char *'"


# ------------------------------------------------------------ references

def test_no_reference_leak_over_ten_thousand_calls(mods):
    m, t, tp = mods
    rec = Records(t)
    xml_str = "<spurt >leak check</spurt>"
    xml_bytes = xml_str.encode()
    bad = 10 ** 30
    wrapper = Wrapper(rec.spurt.this)
    watched = [xml_str, xml_bytes, bad, wrapper, rec.spurt, rec.spurt.this, rec.lx, rec.lts,
               rec.abuf, rec.abuf.this, rec.voice]
    calls = [
        lambda: m.KLMRPMOD_spurt_synth(xml_str, rec.spurt, rec.lx, rec.lts, rec.abuf),
        lambda: m.KLMRPMOD_spurt_synth(xml_bytes, wrapper, rec.lx.this, rec.lts, rec.abuf.this),
        lambda: m.KLMRPMOD_spurt_synth(None, rec.spurt, rec.lx, rec.lts, rec.abuf),
        lambda: m.KLMRPMOD_pmod(rec.abuf),
    ]
    failing = [
        lambda: m.KLMRPMOD_spurt_synth(xml_str, bad, rec.lx, rec.lts, rec.abuf),
        lambda: m.KLMRPMOD_spurt_synth(xml_str, rec.spurt, rec.lx, rec.lts, bad),
        lambda: m.KLMRPMOD_spurt_synth(bad, rec.spurt, rec.lx, rec.lts, rec.abuf),
        lambda: m.KLMRPMOD_pmod(bad),
    ]

    def round_trip(n):
        for _ in range(n):
            for c in calls:
                c()
            for f in failing:
                try:
                    f()
                except TypeError:
                    pass

    round_trip(50)
    gc.collect()
    before = [sys.getrefcount(o) for o in watched]
    tracemalloc.start()
    snap0 = tracemalloc.take_snapshot()
    round_trip(10000)
    gc.collect()
    snap1 = tracemalloc.take_snapshot()
    tracemalloc.stop()
    after = [sys.getrefcount(o) for o in watched]
    assert after == before
    grown = sum(s.size_diff for s in snap1.compare_to(snap0, "filename"))
    # 80,000 calls: a leak of one small object per call would be megabytes
    assert grown < 64 * 1024, grown


# ------------------------------------------------------------ freeing in any order

NAMES = ["voice", "spurt", "lx", "lts", "abuf"]


@pytest.mark.parametrize("order", list(itertools.permutations(range(5))))
def test_objects_freed_in_every_order(mods, order):
    m, t, _ = mods
    rec = Records(t)
    objs = {"voice": rec.voice, "spurt": rec.spurt, "lx": rec.lx, "lts": rec.lts,
            "abuf": rec.abuf}
    del rec
    assert m.KLMRPMOD_spurt_synth(XML, objs["spurt"], objs["lx"], objs["lts"], objs["abuf"]) == 1
    left = dict(objs)
    del objs
    for i in order:
        del left[NAMES[i]]
        gc.collect()
        if "spurt" in left:
            # the utterance still works with its voice wherever it is held
            assert m.KLMRPMOD_spurt_synth(XML, left["spurt"], left.get("lx"), left.get("lts"),
                                          left.get("abuf")) in (0, 1)
            assert t.KLMR_spurt_error(left["spurt"]) != ""


def test_utterance_keeps_its_voice_through_a_bare_pointer(mods):
    m, t, _ = mods
    voice = t.KLMR_voice_new_empty()
    spurt = t.KLMR_spurt_new(voice)
    bare = spurt.this          # owns the record once the proxy is gone
    del spurt, voice
    gc.collect()
    lx, lts, ab = t.KLMR_lexicon_search_new(), t.KLMR_lts_search_new(1), t.KLMR_abuf_new(8000)
    assert m.KLMRPMOD_spurt_synth(XML, bare, lx, lts, ab) == 1
    assert t.KLMR_spurt_error(bare) != ""
    del bare
    gc.collect()


def test_reset_voice_moves_the_held_reference(mods):
    m, t, _ = mods
    v1, v2 = t.KLMR_voice_new_empty(), t.KLMR_voice_new_empty()
    spurt = t.KLMR_spurt_new(v1)
    t.KLMR_spurt_reset_voice(spurt, v2)
    del v2
    gc.collect()
    rec = Records(t)
    assert m.KLMRPMOD_spurt_synth(XML, spurt, rec.lx, rec.lts, rec.abuf) == 1
    del v1
    gc.collect()
    assert m.KLMRPMOD_spurt_synth(XML, spurt, rec.lx, rec.lts, rec.abuf) == 1
