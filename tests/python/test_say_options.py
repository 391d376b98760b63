"""scripts/say.sh refuses bad options before anything is installed, built or
written: each bad value exits non-zero with one line naming say.sh (and the
range the engine applies) and leaves no file; --help explains each option.
scripts/install-deps.sh asks dpkg-query once for all packages and
installs exactly those not installed."""
import os
import re
import subprocess
import tempfile

import pytest

ROOT = os.environ.get("TESSALINE_SOURCE_DIR",
                      os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SAY = os.path.join(ROOT, "scripts", "say.sh")
RANGES = {"pitch": ("0.3", "3"), "rate": ("0.3", "3"), "volume": ("0.000001", "10")}


def run_say(args, cwd):
    # A build folder that cannot be made: should a bad value get past the
    # checks, the build fails at once instead of starting.
    env = dict(os.environ, TESSALINE_SAY_BUILD="/proc/no-such-build")
    return subprocess.run(["bash", SAY, *args], cwd=cwd, env=env, capture_output=True,
                          text=True, timeout=120)


BAD_VALUES = [(name, value, True) for name in RANGES
              for value in ("0", "-1", "inf", "-inf", "nan", "NaN", "abc", "", "1e999")]
BAD_VALUES += [("pitch", "0.29", True), ("pitch", "3.01", True), ("pitch", "100", True),
               ("rate", "0.1", True), ("rate", "3.5", True),
               ("volume", "0.0000009", True), ("volume", "10.5", True)]


def assert_refused(r, tmp, *expected):
    assert r.returncode != 0
    lines = r.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("say.sh: "), r.stderr
    for text in expected:
        assert text in lines[0]
    assert r.stdout == ""
    assert os.listdir(tmp) == []


@pytest.mark.parametrize("name,value,names_range", BAD_VALUES,
                         ids=[f"{n}={v}" for n, v, _ in BAD_VALUES])
def test_a_bad_value_is_refused_with_one_line_naming_the_range(name, value, names_range):
    with tempfile.TemporaryDirectory() as tmp:
        r = run_say(["Hello.", "out.wav", f"--{name}", value], tmp)
        lo, hi = RANGES[name]
        assert_refused(r, tmp, f"--{name}", f"from {lo} to {hi}")


@pytest.mark.parametrize("args,expected", [
    (["Hello.", "out.wav", "--speed", "2"], "--speed"),
    (["Hello.", "out.wav", "--rate"], "--rate"),
    (["Hello."], "OUT.wav"),
    ([], "TEXT"),
    (["-Hello", "out.wav"], "-Hello"),
    (["Hello.", "out.mp3"], ".wav"),
    (["Hello.", "no-such-folder/out.wav"], "no-such-folder"),
], ids=["unknown option", "missing value", "no output", "no text", "text like an option",
        "not a wave", "no folder"])
def test_a_bad_command_line_is_refused_with_one_line(args, expected):
    with tempfile.TemporaryDirectory() as tmp:
        assert_refused(run_say(args, tmp), tmp, expected)


def test_help_explains_each_option_with_its_range_and_default():
    with tempfile.TemporaryDirectory() as tmp:
        r = run_say(["--help"], tmp)
        assert r.returncode == 0 and r.stderr == ""
        text = " ".join(r.stdout.split())
        assert text.startswith("usage: say.sh ")
        for name, (lo, hi) in RANGES.items():
            m = re.search(rf"--{name} X (.*?)(?= --\w+ X|$)", text)
            assert m, name
            assert f"from {lo} to {hi}, default 1" in m.group(1)
        assert '-- "-5 degrees"' in text
        assert os.listdir(tmp) == []


def fake_tools(folder, drop=None):
    """dpkg-query that logs its calls and hides the package drop; apt-get
    that only logs."""
    log = os.path.join(folder, "calls")
    with open(os.path.join(folder, "dpkg-query"), "w") as f:
        f.write(f'#!/bin/bash\necho "dpkg-query $*" >> {log}\n'
                f'/usr/bin/dpkg-query "$@" | grep -v " {drop or "-"}$"\n')
    with open(os.path.join(folder, "apt-get"), "w") as f:
        f.write(f'#!/bin/bash\necho "apt-get $*" >> {log}\n')
    for tool in ("dpkg-query", "apt-get"):
        os.chmod(os.path.join(folder, tool), 0o755)
    return log


@pytest.mark.parametrize("drop", [None, "python3-num2words"])
def test_install_deps_asks_once_and_installs_what_is_missing(drop):
    if os.geteuid() != 0:
        pytest.skip("installing needs root here (install-deps.sh uses sudo otherwise)")
    with tempfile.TemporaryDirectory() as tmp:
        log = fake_tools(tmp, drop)
        env = dict(os.environ, PATH=tmp + os.pathsep + os.environ["PATH"])
        r = subprocess.run(["bash", os.path.join(ROOT, "scripts", "install-deps.sh")],
                           env=env, capture_output=True, text=True, timeout=60)
        assert r.returncode == 0, r.stderr
        with open(log) as f:
            calls = f.read().splitlines()
        assert sum(c.startswith("dpkg-query ") for c in calls) == 1
        installs = [c.split()[5:] for c in calls if c.startswith("apt-get install")]
        assert installs == ([[drop]] if drop else [])
