"""The shared test voice as voice files, written by the
tess_write_test_voices tool (TESSALINE_VOICE_WRITER) into
TESSALINE_BUILD_DIR/test_voices/<build of the tool and library>, so a
rebuilt voice never meets files of an older build."""
import os
import subprocess


def voice_dir():
    """The folder holding raw.voice and half.voice."""
    tool = os.environ["TESSALINE_VOICE_WRITER"]
    builds = [os.stat(p) for p in (tool, os.environ["TESSALINE_LIB"])]
    d = os.path.join(os.environ["TESSALINE_BUILD_DIR"], "test_voices",
                     "-".join(f"{st.st_mtime_ns:x}-{st.st_size:x}" for st in builds))
    os.makedirs(d, exist_ok=True)
    # The tool carries its own sanitizer runtime when the build has one: it
    # must not get the interpreter's preloaded copy.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run([tool, d], check=True,
                   stdout=subprocess.DEVNULL, timeout=600, env=env)
    return d


def voice_path(name):
    return os.path.join(voice_dir(), name + ".voice")
