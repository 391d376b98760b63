"""End to end: scripts/say.sh speaks with the voice built from the Festival
corpus by the project's voice builder (built once, cached in the build
folder), and the builder refuses broken corpora.  Speech is checked with
outside readers: sox for the file and its RMS, Praat for F0, the CMU
lexicon file read here for the phones.  Skipped when Festival or its
voice is missing (scripts/install-deps.sh installs them)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import pytest

ROOT = os.environ.get("TESSALINE_SOURCE_DIR",
                      os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD = os.path.dirname(os.path.abspath(os.environ.get("TESSALINE_LIB", "build/rel/libtessaline.so")))
LEXICON = "/usr/share/festival/dicts/cmu/cmudict-0.4.out"
TEXT = "The quick brown fox jumps over the lazy dog."
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from praat_f0 import median_f0  # noqa: E402

WORDS = ["the", "quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog"]

pytestmark = pytest.mark.skipif(
    shutil.which("festival") is None or not os.path.exists(LEXICON)
    or not os.path.isdir("/usr/share/festival/voices/us/cmu_us_slt_arctic_hts"),
    reason="Festival with festlex-cmu and the slt voice is not installed")


def env():
    e = dict(os.environ, TESSALINE_SAY_BUILD=BUILD)
    return e


def run_say(*args, **extra_env):
    return subprocess.run(["bash", os.path.join(ROOT, "scripts", "say.sh"), *args],
                          env=dict(env(), **extra_env), capture_output=True, text=True,
                          timeout=900)


def say(tmp, name, *options, text=TEXT):
    out = os.path.join(tmp, name + ".wav")
    r = run_say(text, out, *options)
    assert r.returncode == 0, r.stderr[-3000:]
    return out


def words_of(wav):
    return [n for _, _, n in labels(wav[:-4] + ".wrd")]


def labels(path):
    with open(path) as f:
        return [(float(a), float(b), n) for a, b, n in (line.split()[:3] for line in f if line.strip())]


def soxi_seconds(path):
    return float(subprocess.run(["soxi", "-D", path], capture_output=True, text=True, check=True).stdout)


def sox_stat(path, field):
    """One amplitude figure of sox's "stat" (full scale 1)."""
    r = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True, check=True)
    return float(re.search(field + r"\s+amplitude:\s+([0-9.]+)", r.stderr).group(1))


def rms(path):
    return sox_stat(path, "RMS")


def peak(path):
    return sox_stat(path, "Maximum")


def speech_span(wav):
    w = labels(wav[:-4] + ".wrd")
    return w[-1][1] - w[0][0]


def first_prons():
    """word -> phones of its first entry, read straight from the lexicon file."""
    out = {}
    with open(LEXICON, encoding="latin-1") as f:
        for line in f:
            m = re.match(r'\("([^"]+)" \S+ \((.*)\)\)\s*$', line)
            if m and m.group(1) not in out:
                out[m.group(1)] = re.sub(r"[()0-9]", " ", m.group(2)).split()
    return out


@pytest.fixture(scope="module")
def plain():
    tmp = tempfile.mkdtemp(prefix="say-")
    yield tmp, say(tmp, "plain")
    shutil.rmtree(tmp)


def test_speaks_the_words_with_the_lexicon_phones(plain):
    _, wav = plain
    assert soxi_seconds(wav) > 1.5
    assert rms(wav) > 0.01
    words = [n for _, _, n in labels(wav[:-4] + ".wrd")]
    assert words == WORDS
    phones = [re.sub(r"[0-9]+$", "", n) for _, _, n in labels(wav[:-4] + ".lab")]
    phones = [p for p in phones if p not in ("sil", "pau", "_")]
    prons = first_prons()
    assert phones == [p for w in WORDS for p in prons[w]]


def test_words_outside_the_lexicon_get_phones_from_letter_to_sound(plain):
    tmp, _ = plain
    prons = first_prons()
    assert "zorbly" not in prons and "tessaline" not in prons
    wav = say(tmp, "unknown", text="Zorbly tessaline, again!")
    words = labels(wav[:-4] + ".wrd")
    assert [n for _, _, n in words] == ["zorbly", "tessaline", "again"]
    phones = [(a, b, re.sub(r"[0-9]+$", "", n)) for a, b, n in labels(wav[:-4] + ".lab")]
    known = {p for pr in prons.values() for p in pr}
    for start, end, _ in words[:2]:
        inside = [n for a, b, n in phones if a >= start - 1e-3 and b <= end + 1e-3]
        assert len(inside) >= 4 and set(inside) <= known, inside
    again = [n for a, b, n in phones if a >= words[2][0] - 1e-3 and b <= words[2][1] + 1e-3]
    assert again == prons["again"]


@pytest.mark.parametrize("option,value", [("--pitch", 1.3), ("--rate", 0.8), ("--volume", 0.5)])
def test_options_change_the_speech(plain, option, value):
    tmp, wav = plain
    changed = say(tmp, option[2:], option, str(value))
    if option == "--pitch":
        ratio = median_f0(changed) / median_f0(wav)
        assert ratio == pytest.approx(1.3, rel=0.05)
    elif option == "--rate":
        assert speech_span(changed) / speech_span(wav) == pytest.approx(1.25, rel=0.05)
        assert soxi_seconds(changed) / soxi_seconds(wav) == pytest.approx(1.25, rel=0.05)
    else:
        assert rms(changed) / rms(wav) == pytest.approx(0.5, rel=0.05)


@pytest.mark.parametrize("option,value", [("--rate", 0.3), ("--rate", 3.0), ("--pitch", 3.0)])
def test_the_ends_of_the_option_ranges_are_applied(plain, option, value):
    tmp, wav = plain
    changed = say(tmp, option[2:] + str(value), option, str(value))
    if option == "--rate":
        assert speech_span(changed) / speech_span(wav) == pytest.approx(1 / value, rel=0.05)
    else:
        # Phones above the mean F0 reach the engine's limit of 3 first.
        assert median_f0(changed) / median_f0(wav) == pytest.approx(value, rel=0.1)


def test_volume_above_one_raises_quiet_parts_most_and_stops_at_nine_tenths(plain):
    tmp, wav = plain
    twice = say(tmp, "volume2", "--volume", "2")
    most = say(tmp, "volume10", "--volume", "10")
    assert rms(twice) / rms(wav) > 2.2  # quiet parts gain more than 2
    assert rms(most) / rms(twice) < 2  # loud parts little
    for loud in (twice, most):
        assert peak(loud) <= 0.9 + 1 / 32768


def strip_stress(name):
    return re.sub(r"[0-9]+$", "", name)


def test_numbers_are_spoken_as_words_with_their_phones(plain):
    tmp, _ = plain
    numbers = say(tmp, "numbers", text="I have 3 cats and 25 dogs.")
    plain_words = say(tmp, "no-numbers", text="I have cats and dogs.")
    assert words_of(numbers) == ["i", "have", "three", "cats", "and", "twenty", "five", "dogs"]
    assert words_of(plain_words) == ["i", "have", "cats", "and", "dogs"]
    prons = first_prons()
    phones = [(a, b, strip_stress(n)) for a, b, n in labels(numbers[:-4] + ".lab")]
    spoken = 0.0
    for start, end, word in labels(numbers[:-4] + ".wrd"):
        if word in ("three", "twenty", "five"):
            inside = [n for a, b, n in phones if a >= start - 1e-3 and b <= end + 1e-3]
            assert inside == prons[word]
            spoken += end - start
    # The audio grows by the numbers' phones (other words keep their length).
    extra = soxi_seconds(numbers) - soxi_seconds(plain_words)
    assert spoken > 0.5
    assert extra == pytest.approx(spoken, rel=0.15)


def test_the_words_file_lists_the_words_of_the_text_step_and_its_breaks(plain):
    from test_say_words import CASES, P
    tmp, _ = plain
    wav = say(tmp, "cases", text="\n\n".join(text for _, text, _ in CASES))
    expected, pauses = [], []
    for _, _, phrases in CASES:
        for words, pause in phrases:
            expected += words.split()
            pauses += [0.0] * (len(words.split()) - 1) + [pause]
    assert words_of(wav) == expected
    # Between two words of a phrase no pause; after a phrase its break.
    w = labels(wav[:-4] + ".wrd")
    gaps = [b[0] - a[1] for a, b in zip(w, w[1:])]
    assert gaps == pytest.approx(pauses[:-1], abs=0.02)
    assert soxi_seconds(wav) - w[-1][1] == pytest.approx(P, abs=0.02)


def test_a_text_beginning_with_a_dash_goes_after_two_dashes(plain):
    tmp, _ = plain
    out = os.path.join(tmp, "dash.wav")
    r = run_say("--rate", "1", "--", "-loud", out)
    assert r.returncode == 0, r.stderr
    assert words_of(out) == ["loud"]


def test_a_cached_run_installs_and_builds_nothing(plain):
    tmp, _ = plain
    out = os.path.join(tmp, "cached.wav")
    r = run_say(TEXT, out)
    assert r.returncode == 0
    assert r.stderr == ""
    assert r.stdout.startswith(f"say.sh: {out} (") and len(r.stdout.splitlines()) == 1


def failure_case(tmp, case):
    """Sets up a failure: (arguments, environment)."""
    out = os.path.join(tmp, "out.wav")
    if case == "output is a folder":
        os.mkdir(out)
    elif case == "transcription file is a folder":
        os.mkdir(os.path.join(tmp, "out.mrk"))
    elif case in ("voice is not a voice", "voice is cut short"):
        voice = os.path.join(tmp, "bad.voice")
        with open(os.path.join(BUILD, "voice", "raw.voice"), "rb") as f:
            image = f.read(100000)
        with open(voice, "wb") as f:
            f.write(image if case == "voice is cut short" else b"not a voice")
        return [TEXT, out], {"TESSALINE_SAY_VOICE": voice}
    elif case == "no words":
        return ["... !!!", out], {}
    return [TEXT, out], {}


@pytest.mark.parametrize("case", ["output is a folder", "transcription file is a folder",
                                  "voice is not a voice", "voice is cut short", "no words"])
def test_a_failure_leaves_no_file_and_says_one_line(plain, case):
    tmp = tempfile.mkdtemp(prefix="say-fail-")
    try:
        args, extra = failure_case(tmp, case)
        before = set(os.listdir(tmp))
        r = run_say(*args, **extra)
        assert r.returncode != 0
        assert r.stdout == ""
        lines = r.stderr.splitlines()
        assert len(lines) == 1 and lines[0].startswith("say.sh: "), r.stderr
        assert set(os.listdir(tmp)) == before
    finally:
        shutil.rmtree(tmp)


def small_corpus(tmp):
    """Three recordings of the cached corpus (and their pitch files)."""
    src = os.path.join(BUILD, "voice", "corpus")
    marks = os.path.join(BUILD, "voice", "marks")
    names = sorted(n[:-4] for n in os.listdir(src) if n.endswith(".wav"))[:3]
    for sub, folder in (("corpus", src), ("marks", marks)):
        os.makedirs(os.path.join(tmp, sub))
        for n in names:
            for ext in (".wav", ".lab", ".wrd", ".f0", ".pm"):
                p = os.path.join(folder, n + ext)
                if os.path.exists(p):
                    shutil.copy(p, os.path.join(tmp, sub))
    return os.path.join(tmp, "corpus"), os.path.join(tmp, "marks"), names


def build(corpus, marks, tmp):
    # The builder links its own sanitizer runtime when sanitized: no preload.
    e = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    return subprocess.run([os.path.join(BUILD, "tessaline_voicebuild"), corpus, LEXICON,
                           "--marks", marks, "--raw", os.path.join(tmp, "v.voice")],
                          capture_output=True, text=True, timeout=600, env=e)


def rewrite(path, fn):
    with open(path) as f:
        lines = f.read().splitlines()
    with open(path, "w") as f:
        f.write("\n".join(fn(lines)) + "\n")


@pytest.mark.parametrize("fault,message", [
    ("short", "labels do not tile the wave"),
    ("gap", "labels do not tile the wave"),
    ("phone", "is not a phone of the lexicon"),
])
def test_builder_refuses_a_broken_corpus_naming_the_file(plain, fault, message):
    tmp = tempfile.mkdtemp(prefix="vbref-")
    try:
        corpus, marks, names = small_corpus(tmp)
        bad = os.path.join(corpus, names[1] + ".lab")

        def edit(lines):
            rows = [line.split() for line in lines]
            if fault == "short":
                rows[-1][1] = "%.3f" % (float(rows[-1][1]) - 0.05)
            elif fault == "gap":
                rows[3][0] = "%.3f" % (float(rows[3][0]) + 0.02)
            else:
                rows[2][2] = "qq"
            return [" ".join(r) for r in rows]

        rewrite(bad, edit)
        r = build(corpus, marks, tmp)
        assert r.returncode != 0
        assert bad in r.stderr and message in r.stderr, r.stderr
        assert not os.path.exists(os.path.join(tmp, "v.voice"))
    finally:
        shutil.rmtree(tmp)


def test_builder_builds_the_small_corpus(plain):
    tmp = tempfile.mkdtemp(prefix="vbok-")
    try:
        corpus, marks, _ = small_corpus(tmp)
        r = build(corpus, marks, tmp)
        assert r.returncode == 0, r.stderr
        assert os.path.getsize(os.path.join(tmp, "v.voice")) > 1000000
    finally:
        shutil.rmtree(tmp)
