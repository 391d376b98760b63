"""The installed library as a user meets it: the build folder installed
into a scratch prefix (`cmake --install BUILD --prefix DIR`), then a C
program compiled and linked through `pkg-config --cflags --libs tessaline`
against the installed headers and library synthesizes with the test voice,
every installed header compiles on its own as C, and both Python modules
import from the prefix's own Python folder, find the installed library
through their run path and synthesize.  Nothing of the build folder is on
the search paths of these runs."""
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys

import pytest

from tessaline_voices import voice_path

ROOT = os.environ["TESSALINE_SOURCE_DIR"]
BUILD = os.environ["TESSALINE_BUILD_DIR"]
SITEARCH = os.environ["TESSALINE_PYTHON_SITEARCH"]
CC = os.environ.get("TESSALINE_C_COMPILER", "cc")
# A sanitized library needs its sanitizer runtime linked into the program.
SANITIZER_LINK = shlex.split(os.environ.get("TESSALINE_SANITIZER_LINK", ""))

pytestmark = pytest.mark.skipif(shutil.which("pkg-config") is None, reason="pkg-config is missing")


def outside_env(**extra):
    """The environment without the build folder's search paths."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "LD_LIBRARY_PATH", "PKG_CONFIG_PATH")}
    env.update(extra)
    return env


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    if os.path.isabs(SITEARCH):
        pytest.fail(f"TESSALINE_PYTHON_SITEARCH is {SITEARCH}: by default the modules "
                    "install inside the prefix, and this test installs into a scratch prefix only")
    root = str(tmp_path_factory.mktemp("prefix"))
    r = subprocess.run([os.environ.get("TESSALINE_CMAKE", "cmake"), "--install", BUILD,
                        "--prefix", root], capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stdout[-2000:] + r.stderr[-2000:]
    return root


def pkg_config(prefix, *args):
    pcs = glob.glob(os.path.join(prefix, "lib*", "**", "tessaline.pc"), recursive=True)
    assert len(pcs) == 1, pcs
    env = outside_env(PKG_CONFIG_PATH=os.path.dirname(pcs[0]))
    r = subprocess.run(["pkg-config", *args, "tessaline"], capture_output=True, text=True, env=env)
    assert r.returncode == 0, r.stderr
    return shlex.split(r.stdout)


def test_the_prefix_holds_library_headers_pkg_config_file_and_modules(prefix):
    libdir = pkg_config(prefix, "--variable=libdir")[0]
    includedir = pkg_config(prefix, "--variable=includedir")[0]
    assert os.path.isfile(os.path.join(libdir, "libtessaline.so"))
    assert libdir.startswith(prefix) and includedir.startswith(prefix)
    headers = os.path.join(includedir, "tessaline")
    for h in ("toolkit/dict.h", "src/utt/spurt.h", "src/synth/spurt_synth.h", "pmod/pmod.h",
              "pmod/KLMRPMOD_app.h", "src/voice/voice_image.h"):
        assert os.path.isfile(os.path.join(headers, h)), h
    installed = [os.path.relpath(p, headers)
                 for p in glob.glob(os.path.join(headers, "**", "*.h"), recursive=True)]
    assert not [h for h in installed if re.search(r"_(private|internal)\.h$", h)]
    site = os.path.join(prefix, SITEARCH)
    for f in ("tessaline.py", "_tessaline.so", "tessaline_pmod.py", "_tessaline_pmod.so"):
        assert os.path.isfile(os.path.join(site, f)), f


def test_the_installed_library_exports_the_five_families_only(prefix):
    lib = os.path.join(pkg_config(prefix, "--variable=libdir")[0], "libtessaline.so")
    out = subprocess.run(["nm", "-D", "--defined-only", lib], capture_output=True, text=True,
                         check=True).stdout
    names = [line.split()[-1] for line in out.splitlines() if line.strip()]
    families = ("KLUX_", "KLUXPy_", "KLMR_", "KLMRPMOD_", "TEMP_")
    assert [n for n in names if not n.startswith(families)] == []
    for family in families:
        assert any(n.startswith(family) for n in names), family


def test_every_installed_header_compiles_alone_as_c(prefix, tmp_path):
    headers = os.path.join(pkg_config(prefix, "--variable=includedir")[0], "tessaline")
    sources = []
    for i, h in enumerate(sorted(glob.glob(os.path.join(headers, "**", "*.h"), recursive=True))):
        src = tmp_path / f"h{i}.c"
        src.write_text(f'#include "{os.path.relpath(h, headers)}"\n')
        sources.append(str(src))
    assert len(sources) > 50
    r = subprocess.run([CC, "-std=c11", "-Wall", "-Werror", "-fsyntax-only",
                        *pkg_config(prefix, "--cflags"), *sources],
                       capture_output=True, text=True, env=outside_env())
    assert r.returncode == 0, r.stderr[-3000:]


def test_a_c_program_links_through_pkg_config_and_synthesizes(prefix, tmp_path):
    exe = str(tmp_path / "synth_voice")
    flags = pkg_config(prefix, "--cflags", "--libs")
    assert not any(BUILD in f or ROOT in f for f in flags), flags
    r = subprocess.run([CC, "-std=c11", "-Wall", "-Werror", "-o", exe,
                        os.path.join(ROOT, "tests", "install", "synth_voice.c"), *flags,
                        *SANITIZER_LINK], capture_output=True, text=True, env=outside_env())
    assert r.returncode == 0, r.stderr[-3000:]
    wav = str(tmp_path / "out.wav")
    libdir = pkg_config(prefix, "--variable=libdir")[0]
    # The program carries its own sanitizer runtime: no preloaded copy.
    env = {k: v for k, v in outside_env(LD_LIBRARY_PATH=libdir).items() if k != "LD_PRELOAD"}
    r = subprocess.run([exe, voice_path("raw"), wav], capture_output=True, text=True, env=env,
                       timeout=300)
    assert r.returncode == 0, r.stderr[-3000:]
    m = re.fullmatch(r"status (\d+) samples (\d+)\n", r.stdout)
    assert m, r.stdout
    assert int(m.group(1)) == 12  # the lattice search's end
    samples = int(m.group(2))
    assert samples > 16000 // 2
    soxi = subprocess.run(["soxi", "-s", wav], capture_output=True, text=True, check=True)
    assert int(soxi.stdout) == samples
    for ext in (".lab", ".wrd"):
        assert os.path.getsize(wav[:-4] + ext) > 0


SYNTH = """
import os, sys
import _tessaline_pmod, tessaline
site = sys.argv[1]
for m in (_tessaline_pmod, tessaline, tessaline._tessaline):
    assert os.path.dirname(os.path.abspath(m.__file__)) == site, m.__file__
libs = {l.split()[-1] for l in open("/proc/self/maps") if "libtessaline" in l}
with open(sys.argv[2], "rb") as f:
    voice = tessaline.KLMR_voice_new_const(f.read())
spurt = tessaline.KLMR_spurt_new(voice)
abuf = tessaline.KLMR_abuf_new(16000)
result = _tessaline_pmod.KLMRPMOD_spurt_synth(
    '<spurt ><sig duration="2">hola vera lon mano</sig></spurt>', spurt,
    tessaline.KLMR_lexicon_search_new(), tessaline.KLMR_lts_search_new(0), abuf)
print(result, tessaline.KLMR_abuf_wav_sz(abuf), *sorted(libs))
"""


def test_both_python_modules_import_from_the_prefix_and_synthesize(prefix):
    site = os.path.join(prefix, SITEARCH)
    env = outside_env(PYTHONPATH=site)
    r = subprocess.run([sys.executable, "-c", SYNTH, site,
                        voice_path("raw")], capture_output=True, text=True, env=env,
                       cwd=prefix, timeout=300)
    assert r.returncode == 0, r.stderr[-3000:]
    result, samples, *libs = r.stdout.split()
    assert result == "0" and int(samples) > 16000 // 2
    libdir = pkg_config(prefix, "--variable=libdir")[0]
    assert libs == [os.path.join(libdir, "libtessaline.so")]
