"""The modification alone, as a script uses it: a buffer synthesized by the
engine's driver is copied, written to files and read back, or rebuilt from
its sample bytes with the transcription appended; each has a done count of
0.  The utterance's "sig" requests are set on it for all phones at once
and _tessaline_pmod.KLMRPMOD_pmod applies them: the length and the F0
(measured by Praat) change as asked, and a second call finds nothing left
to do."""
import os
import sys

import pytest

import _tessaline_pmod
import tessaline
from tessaline_voices import voice_path

sys.path.insert(0, os.path.join(os.environ["TESSALINE_SOURCE_DIR"], "tests", "support"))
from praat_f0 import mean_f0  # noqa: E402

# Every phone voiced, so that Praat tracks the whole utterance.
WORDS = "vera lon mano zeno wiru"


@pytest.fixture(scope="module")
def voice():
    with open(voice_path("raw"), "rb") as f:
        v = tessaline.KLMR_voice_new_const(f.read())
    assert tessaline.KLMR_voice_error(v) == ""
    return v


def transcription(ab):
    return [tessaline.KLMR_abuf_get_trans(ab, i) for i in range(tessaline.KLMR_abuf_trans_sz(ab))]


def samples(ab):
    return tessaline.KLMR_abuf_wav_data(ab).tobytes()


def from_copy(ab, tmp_path):
    return tessaline.KLMR_abuf_copy(ab)


def from_files(ab, tmp_path):
    wav = str(tmp_path / "utt.wav")
    assert tessaline.KLMR_riff_save_trans(ab, wav) == 1
    stem = wav[:-4]
    return tessaline.KLMR_riff_load_trans(wav, stem + ".lab", stem + ".wrd", stem + ".mrk")


def from_bytes(ab, tmp_path):
    out = tessaline.KLMR_abuf_new_pythonstr(samples(ab), tessaline.KLMR_abuf_wav_srate(ab))
    for name, kind, start, end in transcription(ab):
        n = len(name.encode())
        assert tessaline.KLMR_abuf_trans_append(out, name, n, kind, start, end, (start + end) / 2) == n
    return out


ORIGINS = {"copy": from_copy, "files": from_files, "bytes": from_bytes}

# attributes of the "sig" element, wanted length ratio and tolerance,
# wanted Praat mean-F0 ratio (None: not measured) and tolerance
REQUESTS = {
    "rate": ('rate="0.5"', 2.0, 0.02, None, None),
    "f0": ('f0="1.5"', 1.0, 0.02, 1.5, 0.05),
}


@pytest.mark.parametrize("origin", ORIGINS)
@pytest.mark.parametrize("request_name", REQUESTS)
def test_direct_call_applies_every_request(voice, tmp_path, origin, request_name):
    sig, length_ratio, length_tol, f0_ratio, f0_tol = REQUESTS[request_name]
    xml = f"<spurt ><sig {sig}>{WORDS}</sig></spurt>"
    spurt = tessaline.KLMR_spurt_new(voice)
    synth = tessaline.KLMR_abuf_new(16000)
    r = tessaline.KLMR_spurt_synth(xml, spurt, tessaline.KLMR_lexicon_search_new(),
                                   tessaline.KLMR_lts_search_new(0), synth)
    assert r == 0, tessaline.KLMR_spurt_error(spurt)

    ab = ORIGINS[origin](synth, tmp_path)
    assert ab is not None
    assert samples(ab) == samples(synth)
    assert [e[1] for e in transcription(ab)] == [e[1] for e in transcription(synth)]
    assert tessaline.KLMR_abuf_wav_done(ab) == 0

    assert tessaline.KLMR_pmdmgr_set_sigtags(spurt) == 1
    assert tessaline.KLMR_pmdmgr_set_requests_hts(spurt, ab) == 1
    before = str(tmp_path / "before.wav")
    assert tessaline.KLMR_riff_save(ab, before) == 1
    size = tessaline.KLMR_abuf_wav_sz(ab)

    assert _tessaline_pmod.KLMRPMOD_pmod(ab) == 1

    assert tessaline.KLMR_abuf_wav_sz(ab) / size == pytest.approx(length_ratio, rel=length_tol)
    phones = [e for e in transcription(ab) if e[1] == 0]
    assert phones[-1][3] * tessaline.KLMR_abuf_wav_srate(ab) == pytest.approx(
        tessaline.KLMR_abuf_wav_sz(ab), abs=2)
    if f0_ratio is not None:
        after = str(tmp_path / "after.wav")
        assert tessaline.KLMR_riff_save(ab, after) == 1
        f0_before, f0_after = mean_f0(before), mean_f0(after)
        assert f0_before > 75
        assert f0_after / f0_before == pytest.approx(f0_ratio, rel=f0_tol), (f0_before, f0_after)

    # Nothing is left pending: a second call changes nothing.
    once = (samples(ab), transcription(ab))
    assert _tessaline_pmod.KLMRPMOD_pmod(ab) == 1
    assert (samples(ab), transcription(ab)) == once
