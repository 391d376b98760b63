"""The corpus and the voice are reproducible: two builds from the same
prompts - Festival's rendering and resampling, Praat's pitch files and the
voice builder, each run afresh into its own folder, with one and with
several Festival processes - give byte-identical recordings, pitch files
and voice images (raw and Speex).  A small corpus of three prompts with a
small lexicon keeps it quick.  Skipped when Festival or its voice is
missing (scripts/install-deps.sh installs them)."""
import filecmp
import os
import shutil
import subprocess
import sys

import pytest

ROOT = os.environ.get("TESSALINE_SOURCE_DIR",
                      os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD = os.environ.get("TESSALINE_BUILD_DIR", os.path.join(ROOT, "build", "rel"))
LEXICON = "/usr/share/festival/dicts/cmu/cmudict-0.4.out"
PROMPTS = [("p0001", "the quick brown fox jumps over the lazy dog"),
           ("p0002", "she sells six thick shells by the shore"),
           ("p0003", "a young child would judge the huge voyage")]

sys.path.insert(0, os.path.join(ROOT, "tools", "corpus"))
import festival_render  # noqa: E402

pytestmark = pytest.mark.skipif(
    shutil.which("festival") is None or shutil.which("praat") is None
    or not os.path.exists(LEXICON)
    or not os.path.isdir("/usr/share/festival/voices/us/cmu_us_slt_arctic_hts"),
    reason="Festival with festlex-cmu and the slt voice, or Praat, is not installed")


def small_lexicon(path):
    """The prompts' words and every 40th entry besides (for the
    letter-to-sound rules), in the lexicon's own form."""
    words = {w for _, text in PROMPTS for w in text.split()}
    with open(LEXICON, encoding="latin-1") as f, open(path, "w", encoding="latin-1") as out:
        for i, line in enumerate(f):
            word = line.split('"')[1] if line.startswith('("') else None
            if i == 0 or word in words or i % 40 == 0:
                out.write(line)


def build_once(folder, lexicon, processes):
    """Renders the prompts with that many Festival processes and builds
    both voices into folder."""
    corpus = os.path.join(folder, "corpus")
    festival_render.render(PROMPTS, corpus, processes=processes)
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "voicebuild", "build_voice.py"),
                    folder, "--corpus", corpus, "--lexicon", lexicon, "--variants", "raw,speex",
                    "--builder", os.path.join(BUILD, "tessaline_voicebuild")],
                   check=True, capture_output=True, timeout=600)


def differing(a, b):
    """Files of folder tree a that are missing from b or differ in bytes."""
    out = []
    for dirpath, _, files in os.walk(a):
        for name in files:
            p = os.path.join(dirpath, name)
            q = os.path.join(b, os.path.relpath(p, a))
            if not os.path.exists(q) or not filecmp.cmp(p, q, shallow=False):
                out.append(os.path.relpath(p, a))
    return sorted(out)


def test_two_builds_from_the_same_prompts_are_byte_identical(tmp_path, monkeypatch):
    # Festival, sox and Praat are no sanitized programs.
    monkeypatch.delenv("LD_PRELOAD", raising=False)
    lexicon = str(tmp_path / "lexicon.out")
    small_lexicon(lexicon)
    first, second = str(tmp_path / "first"), str(tmp_path / "second")
    # Machines differ in cores: the number of renderers must not matter.
    build_once(first, lexicon, 1)
    build_once(second, lexicon, 3)
    for variant in ("raw", "speex"):
        assert os.path.getsize(os.path.join(first, variant + ".voice")) > 100000
    for ext in (".wav", ".lab", ".wrd"):
        assert os.path.exists(os.path.join(first, "corpus", PROMPTS[0][0] + ext))
    for ext in (".f0", ".pm"):
        assert os.path.exists(os.path.join(first, "marks", PROMPTS[0][0] + ext))
    assert differing(first, second) == []
    assert differing(second, first) == []
