"""The test tool tess_write_test_voices, as the README runs it: it writes
raw.voice and half.voice into a folder it creates (with missing parents),
each loading without an error; a folder that cannot be made is refused
with a message naming it."""
import os
import subprocess

import pytest

import tessaline

TOOL = os.environ["TESSALINE_VOICE_WRITER"]


def run(folder):
    # The tool carries its own sanitizer runtime: no preloaded copy.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    return subprocess.run([TOOL, folder], capture_output=True, text=True, env=env, timeout=600)


@pytest.mark.parametrize("folder", ["voices", "new/nested/voices/"])
def test_writes_both_voices_into_a_folder_it_creates(tmp_path, folder):
    target = tmp_path / folder
    r = run(str(target))
    assert r.returncode == 0, r.stderr
    assert sorted(os.listdir(target)) == ["half.voice", "raw.voice"]
    for name in ("raw", "half"):
        voice = tessaline.KLMR_voice_new_const((target / (name + ".voice")).read_bytes())
        assert tessaline.KLMR_voice_error(voice) == ""


def test_refuses_a_folder_below_a_file(tmp_path):
    (tmp_path / "file").write_text("")
    target = tmp_path / "file" / "voices"
    r = run(str(target))
    assert r.returncode == 1
    assert r.stderr == f"write_test_voices: the folder {target} cannot be created\n"
