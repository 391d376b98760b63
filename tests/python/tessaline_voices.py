"""The shared test voice as voice files, written once per build tree by
the tess_write_test_voices tool (TESSALINE_VOICE_WRITER) into
TESSALINE_BUILD_DIR/test_voices."""
import os
import subprocess


def voice_dir():
    """The folder holding raw.voice and half.voice."""
    d = os.path.join(os.environ["TESSALINE_BUILD_DIR"], "test_voices")
    os.makedirs(d, exist_ok=True)
    # The tool carries its own sanitizer runtime when the build has one: it
    # must not get the interpreter's preloaded copy.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run([os.environ["TESSALINE_VOICE_WRITER"], d], check=True,
                   stdout=subprocess.DEVNULL, timeout=600, env=env)
    return d


def voice_path(name):
    return os.path.join(voice_dir(), name + ".voice")
