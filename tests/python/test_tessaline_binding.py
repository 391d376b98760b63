"""The sibling binding tessaline: records made and freed by the engine's
functions, opaque to scripts; samples as bytes and as a buffer numpy
wraps; WAVE and transcription files; log texts; loading voices from
image bytes (a damaged image is refused with a message); both modules
export what they must and install into a site-packages folder."""
import array
import gc
import os
import re
import subprocess
import sys
import wave

import numpy
import pytest

import _tessaline_pmod
import tessaline
from tessaline_voices import voice_path


def samples_of(values):
    return array.array("h", values).tobytes()


def test_samples_as_bytes_and_numpy():
    values = [0, 1, -1, 32767, -32768, 1234, -4321]
    ab = tessaline.KLMR_abuf_new_pythonstr(samples_of(values), 22050)
    assert tessaline.KLMR_abuf_wav_sz(ab) == len(values)
    assert tessaline.KLMR_abuf_wav_srate(ab) == 22050
    view = tessaline.KLMR_abuf_wav_data(ab)
    assert view.format == "h" and view.readonly and view.tolist() == values
    assert bytes(view) == samples_of(values)
    arr = numpy.asarray(view)
    assert arr.dtype == numpy.int16 and arr.tolist() == values
    assert [tessaline.KLMR_abuf_wav(ab, i) for i in range(len(values))] == values
    assert tessaline.KLMR_abuf_wav(ab, len(values)) == 0
    # a copy: the view outlives the buffer
    del ab
    gc.collect()
    assert view.tolist() == values


@pytest.mark.parametrize("data", [b"", b"\x01", bytearray(samples_of([5, 6])),
                                  memoryview(samples_of([7, 8, 9]))])
def test_buffers_from_any_bytes_like(data):
    ab = tessaline.KLMR_abuf_new_pythonstr(data, 16000)
    assert tessaline.KLMR_abuf_wav_data(ab).tobytes() == bytes(data)[: len(data) // 2 * 2]


def test_bytes_arguments_refuse_other_types():
    for bad in (3, "text", None):
        with pytest.raises(TypeError):
            tessaline.KLMR_abuf_new_pythonstr(bad, 16000)
        with pytest.raises(TypeError):
            tessaline.KLMR_voice_new_const(bad)


def test_wave_round_trip_through_files(tmp_path):
    values = [int(3000 * numpy.sin(i / 7.0)) for i in range(1600)]
    ab = tessaline.KLMR_abuf_new_pythonstr(samples_of(values), 16000)
    path = str(tmp_path / "x.wav")
    assert tessaline.KLMR_riff_save(ab, path) == 1
    with wave.open(path) as w:
        assert w.getframerate() == 16000 and w.getnframes() == len(values)
        assert array.array("h", w.readframes(w.getnframes())).tolist() == values
    back = tessaline.KLMR_riff_load(path)
    assert numpy.asarray(tessaline.KLMR_abuf_wav_data(back)).tolist() == values
    assert tessaline.KLMR_riff_load(str(tmp_path / "missing.wav")) is None
    assert tessaline.KLMR_riff_save_trans(ab, str(tmp_path / "y.wav")) == 1
    for ext in (".wav", ".lab", ".wrd", ".mrk"):
        assert (tmp_path / ("y" + ext)).exists()


def test_records_are_opaque():
    records = [tessaline.KLMR_voice_new_empty(), tessaline.KLMR_lexicon_search_new(),
               tessaline.KLMR_lts_search_new(1), tessaline.KLMR_abuf_new(8000)]
    records.append(tessaline.KLMR_spurt_new(records[0]))
    for r in records:
        fields = [n for n in dir(type(r)) if not n.startswith("_") and n not in ("this", "thisown")]
        assert fields == [], type(r).__name__
        with pytest.raises(AttributeError):
            type(r)()  # no constructors but the engine's own functions


def test_logs_and_transcription_entries():
    with open(voice_path("raw"), "rb") as f:
        voice = tessaline.KLMR_voice_new_const(f.read())
    spurt = tessaline.KLMR_spurt_new(voice)
    lx, lts = tessaline.KLMR_lexicon_search_new(), tessaline.KLMR_lts_search_new(0)
    ab = tessaline.KLMR_abuf_new(16000)
    xml = '<spurt ><lex phonemes="m a n o">zzz</lex> mano <mark name="m1"/> lina</spurt>'
    assert tessaline.KLMR_spurt_synth(xml, spurt, lx, lts, ab) == 0
    info = tessaline.KLMR_spurt_info(spurt)
    assert "pron 'zzz' set with xml 'm a n o'\n" in info
    assert tessaline.KLMR_spurt_error(spurt) == ""
    n = tessaline.KLMR_abuf_trans_sz(ab)
    entries = [tessaline.KLMR_abuf_get_trans(ab, i) for i in range(n)]
    assert tessaline.KLMR_abuf_get_trans(ab, n) is None
    assert tessaline.KLMR_abuf_get_trans(ab, -1) is None
    assert [e[0] for e in entries if e[1] == 1] == ["zzz", "mano", "lina"]
    assert [e[0] for e in entries if e[1] == 2] == ["m1"]
    assert tessaline.KLMR_spurt_no_words(spurt) == 3
    assert tessaline.KLMR_spurt_no_units(spurt) == tessaline.KLMR_spurt_no_phones(spurt) + 1


def test_damaged_voice_images_are_refused_with_a_message():
    with open(voice_path("raw"), "rb") as f:
        image = f.read()
    whole = tessaline.KLMR_voice_new_const(image)
    assert tessaline.KLMR_voice_error(whole) == ""
    for size in (0, 16, 4000, len(image) // 2, len(image) - 4):
        v = tessaline.KLMR_voice_new_const(image[:size])
        if v is not None:
            assert tessaline.KLMR_voice_error(v) != "", size


def exported(path):
    out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True,
                         check=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.strip()}


def test_exports():
    lib = exported(os.environ["TESSALINE_LIB"])
    for name in ("KLMRPMOD_spurt_synth", "KLMRPMOD_pmod", "KLMR_spurt_synth"):
        assert name in lib
    assert not any(n.startswith("_ZN5synth") for n in lib)  # the chain stays internal
    pmod = exported(_tessaline_pmod.__file__)
    assert "PyInit__tessaline_pmod" in pmod
    assert exported(tessaline._tessaline.__file__) >= {"PyInit__tessaline"}
    # both modules take the engine from the one library
    for mod in (_tessaline_pmod.__file__, tessaline._tessaline.__file__):
        needed = subprocess.run(["readelf", "-d", mod], capture_output=True, text=True,
                                check=True).stdout
        assert re.search(r"NEEDED.*\[libtessaline\.so\]", needed), mod
        assert "KLMRPMOD_spurt_synth" not in exported(mod)


def test_install_into_site_packages(tmp_path):
    build = os.environ["TESSALINE_BUILD_DIR"]
    site = os.environ["TESSALINE_PYTHON_SITEARCH"]
    dest = tmp_path / "root"
    env = dict(os.environ, DESTDIR=str(dest))
    prefix = "/opt/tessaline"  # staged below DESTDIR, as a package build does
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, env=env,
                   capture_output=True)
    staged = str(dest) + (site if os.path.isabs(site) else os.path.join(prefix, site))
    assert os.path.isdir(staged)
    names = set(os.listdir(staged))
    assert {"tessaline.py", "tessaline_pmod.py"} <= names
    assert any(n.startswith("_tessaline_pmod") and n.endswith(".so") for n in names)
    # the installed modules import on their own (library found through
    # their run path) and share the runtime
    clean = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH",)}
    clean["PYTHONPATH"] = staged
    code = ("import tessaline, _tessaline_pmod, sys;"
            "a = tessaline.KLMR_abuf_new(8000);"
            "print(_tessaline_pmod.KLMRPMOD_pmod(a), tessaline.__file__.startswith(sys.argv[1]))")
    out = subprocess.run([sys.executable, "-c", code, staged], capture_output=True, text=True,
                         env=clean, cwd=str(tmp_path))
    assert out.returncode == 0, out.stderr
    assert out.stdout.split("\n")[-2].split() == ["1", "True"]


def test_control_blocks_read_write_and_keep_their_owner():
    with open(voice_path("raw"), "rb") as f:
        voice = tessaline.KLMR_voice_new_const(f.read())
    spurt = tessaline.KLMR_spurt_new(voice)
    vtb = tessaline.KLMR_ltcmgr_vtbctrl(spurt)
    dsp = tessaline.KLMR_audmgr_dspctrl(voice)
    assert (vtb.save_slots, vtb.pipe, vtb.penalty, vtb.excluded) == (0, 0, 0, "")
    assert dsp.max_stretch == pytest.approx(1.1) and dsp.min_stretch == pytest.approx(0.9)
    vtb.excluded = "rec00"
    vtb.penalty = 7
    dsp.join_mode = 2
    with pytest.raises(TypeError):
        vtb.excluded = "x" * 20  # no room for the terminating NUL
    assert vtb.excluded == "rec00"
    # synthesis reads the settings; the blocks keep utterance and voice alive
    lx, lts, ab = tessaline.KLMR_lexicon_search_new(), tessaline.KLMR_lts_search_new(0), \
        tessaline.KLMR_abuf_new(16000)
    assert _tessaline_pmod.KLMRPMOD_spurt_synth("<spurt >mano lina</spurt>", spurt, lx, lts,
                                                ab) == 0
    del spurt, voice
    gc.collect()
    assert tessaline.KLMR_ltcmgr_vtbctrl(vtb._owner).penalty == 7
    assert tessaline.KLMR_audmgr_dspctrl(dsp._owner).join_mode == 2
    assert tessaline.KLMR_ltcmgr_vtbctrl(None) is None
    assert tessaline.KLMR_audmgr_dspctrl(tessaline.KLMR_voice_new_empty()) is None


def test_every_function_takes_none_for_its_records():
    """None passes NULL: each function answers a neutral value or refuses
    with TypeError (non-record arguments), never crashes."""
    import inspect
    neutral = (0, -1, None, "")
    for name in sorted(n for n in dir(tessaline) if n.startswith("KLMR_")):
        f = getattr(tessaline, name)
        if isinstance(f, type) or not callable(f):
            continue
        args = [None] * len(inspect.signature(f).parameters)
        try:
            r = f(*args)
        except TypeError as e:
            assert f"in method '{name}'" in str(e)
            continue
        if name.endswith("_new") or name.endswith("_new_empty"):
            continue  # records made without arguments
        if isinstance(r, memoryview):
            assert r.tolist() == [], name
        else:
            assert r in neutral, (name, r)
