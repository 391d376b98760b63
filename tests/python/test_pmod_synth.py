"""Synthesis through the module on the shared test voice: without "sig"
the samples and transcription are the engine driver's, with a duration
change the span lasts as asked and the transcription stays contiguous;
the root element reads the same in every spelling, a text without one
writes nothing; examples/say.py writes WAVE and transcription files that
sox reads."""
import os
import subprocess
import sys
import wave

import pytest

import _tessaline_pmod
import tessaline
from tessaline_voices import voice_dir, voice_path

SENTENCES = [
    "mano lina sole",
    "kafe tumi san pari.",
    "hola vera, lon mano zeno wiru.",
    "jaki muse rano tela mira fuji.",
]


@pytest.fixture(scope="module", params=["raw", "half"])
def voice(request):
    with open(voice_path(request.param), "rb") as f:
        v = tessaline.KLMR_voice_new_const(f.read())
    assert tessaline.KLMR_voice_error(v) == ""
    return v


def synth(voice, xml, driver):
    spurt = tessaline.KLMR_spurt_new(voice)
    lx = tessaline.KLMR_lexicon_search_new()
    lts = tessaline.KLMR_lts_search_new(0)
    ab = tessaline.KLMR_abuf_new(16000)
    r = driver(xml, spurt, lx, lts, ab)
    trans = [tessaline.KLMR_abuf_get_trans(ab, i) for i in range(tessaline.KLMR_abuf_trans_sz(ab))]
    return {
        "result": r,
        "status": tessaline.KLMR_spurt_status(spurt),
        "wav": tessaline.KLMR_abuf_wav_data(ab).tobytes(),
        "rate": tessaline.KLMR_abuf_wav_srate(ab),
        "trans": trans,
        "error": tessaline.KLMR_spurt_error(spurt),
    }


def phones(out):
    return [e for e in out["trans"] if e[1] == 0]


def words(out):
    return [e for e in out["trans"] if e[1] == 1]


def assert_contiguous(out):
    end = 0.0
    for name, _, start, stop in phones(out):
        assert start == pytest.approx(end, abs=1e-4), name
        assert stop >= start, name
        end = stop
    assert end <= len(out["wav"]) / 2 / out["rate"] + 1e-4


@pytest.mark.parametrize("text", SENTENCES)
def test_module_without_sig_is_the_engine_driver(voice, text):
    xml = f"<spurt >{text}</spurt>"
    eng = synth(voice, xml, tessaline.KLMR_spurt_synth)
    mod = synth(voice, xml, _tessaline_pmod.KLMRPMOD_spurt_synth)
    assert eng["result"] == 0, eng["error"]
    assert eng["status"] == 12
    assert len(eng["wav"]) > 0
    assert mod == eng


@pytest.mark.parametrize("root", ["<spurt>", "<spurt\n  a='1'>", "<spurt\ta='1'>", "<spurt\r\n>"])
def test_root_spellings_read_as_with_a_blank(voice, root):
    text = SENTENCES[0]
    for driver in (tessaline.KLMR_spurt_synth, _tessaline_pmod.KLMRPMOD_spurt_synth):
        ref = synth(voice, f"<spurt >{text}</spurt>", driver)
        out = synth(voice, f"{root}{text}</spurt>", driver)
        assert out["result"] == 0, out["error"]
        assert (out["wav"], out["trans"]) == (ref["wav"], ref["trans"])
        assert [w[0] for w in words(out)] == text.split()


@pytest.mark.parametrize("text", ["mano lina", "<spurtx>mano</spurtx>", ""])
def test_text_without_spurt_element_writes_nothing(voice, text):
    for driver in (tessaline.KLMR_spurt_synth, _tessaline_pmod.KLMRPMOD_spurt_synth):
        out = synth(voice, text, driver)
        assert out["result"] == 1
        assert out["error"] == "XML_Parse: no spurt element in the text\n"
        assert out["status"] == 0
        assert out["wav"] == b"" and out["trans"] == []


# Factors of the span's own length, within the tempo limits of the requests.
@pytest.mark.parametrize("factor", [0.7, 1.5, 1.9])
def test_duration_change_lasts_as_asked(voice, factor):
    plain = synth(voice, "<spurt >hola vera mano</spurt>", _tessaline_pmod.KLMRPMOD_spurt_synth)
    w0 = words(plain)
    seconds = round(factor * (w0[2][3] - w0[1][2]), 3)
    xml = f'<spurt >hola <sig duration="{seconds}">vera mano</sig></spurt>'
    mod = synth(voice, xml, _tessaline_pmod.KLMRPMOD_spurt_synth)
    assert mod["result"] == 0, mod["error"]
    assert_contiguous(plain)
    assert_contiguous(mod)
    w1 = words(mod)
    assert [w[0] for w in w1] == ["hola", "vera", "mano"]
    span = w1[2][3] - w1[1][2]
    assert span == pytest.approx(seconds, rel=0.05, abs=0.02)
    # the word before the span keeps its length, the buffer grows by the
    # span's change
    assert w1[0][3] - w1[0][2] == pytest.approx(w0[0][3] - w0[0][2], abs=0.005)
    old_span = w0[2][3] - w0[1][2]
    grown = (len(mod["wav"]) - len(plain["wav"])) / 2 / mod["rate"]
    assert grown == pytest.approx(span - old_span, abs=0.03)


def read_lines(path):
    with open(path) as f:
        return [line.split(None, 2) for line in f.read().splitlines() if line.strip()]


@pytest.mark.parametrize("sig", [None, 'duration="3"', 'f0="1.3" amplitude="0.7"'])
def test_say_example_writes_wave_and_transcription(tmp_path, sig):
    script = os.path.join(os.environ["TESSALINE_SOURCE_DIR"], "examples", "say.py")
    out = tmp_path / "say.wav"
    cmd = [sys.executable, script, "--out", str(out)]
    if sig:
        cmd += ["--sig", sig]
    env = dict(os.environ, TESSALINE_TEST_VOICE=os.path.join(voice_dir(), "raw.voice"))
    proc = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=120)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    result = [l for l in proc.stdout.splitlines() if l.startswith("result ")]
    assert result and result[0].split()[:2] == ["result", "0"]
    samples = int(result[0].split()[3])
    with wave.open(str(out)) as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (1, 2, 16000)
        assert w.getnframes() == samples > 0
    soxi = subprocess.run(["soxi", "-s", str(out)], capture_output=True, text=True)
    assert soxi.returncode == 0 and int(soxi.stdout) == samples
    lab = read_lines(tmp_path / "say.lab")
    wrd = read_lines(tmp_path / "say.wrd")
    assert [w[2] for w in wrd] == ["hola", "vera,", "lon", "mano", "zeno", "wiru."]
    end = 0.0
    for start, stop, _ in lab:
        assert float(start) == pytest.approx(end, abs=0.0015)
        end = float(stop)
    assert end <= samples / 16000 + 0.001
    if sig and "duration" in sig:
        assert float(wrd[-1][1]) - float(wrd[0][0]) == pytest.approx(3.0, rel=0.05)
