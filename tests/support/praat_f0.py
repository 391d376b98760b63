"""F0 of WAVE files as Praat measures it (autocorrelation pitch, 10 ms
steps, 75-600 Hz, voiced frames only): their mean or their median.

As a script: praat_f0.py [--median] FILE... prints one "FILE F0" line per
file, F0 in Hz with three decimals (the mean, or the median with
--median).  As a module: mean_f0(path), median_f0(path) -> float."""
import os
import subprocess
import sys
import tempfile

_SCRIPT = """form F0
  sentence file
endform
Read from file: file$
To Pitch: 0.01, 75, 600
m = {statistic}
appendInfoLine: fixed$(m, 3)
"""
_MEAN = 'Get mean: 0, 0, "Hertz"'
_MEDIAN = 'Get quantile: 0, 0, 0.5, "Hertz"'


def _f0(path, statistic):
    with tempfile.NamedTemporaryFile("w", suffix=".praat", delete=False) as f:
        f.write(_SCRIPT.format(statistic=statistic))
        script = f.name
    try:
        r = subprocess.run(["praat", "--run", script, os.path.abspath(path)],
                           capture_output=True, text=True, check=True, timeout=120)
    finally:
        os.unlink(script)
    return float(r.stdout.split()[-1])


def mean_f0(path):
    return _f0(path, _MEAN)


def median_f0(path):
    return _f0(path, _MEDIAN)


if __name__ == "__main__":
    files = sys.argv[1:]
    measure = mean_f0
    if files and files[0] == "--median":
        files, measure = files[1:], median_f0
    for p in files:
        print(p, f"{measure(p):.3f}")
