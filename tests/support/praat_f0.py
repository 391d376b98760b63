"""Mean F0 of WAVE files as Praat measures it (autocorrelation pitch,
10 ms steps, 75-600 Hz, voiced frames only).

As a script: praat_f0.py FILE... prints one "FILE F0" line per file, F0 in
Hz with three decimals.  As a module: mean_f0(path) -> float."""
import os
import subprocess
import sys
import tempfile

_SCRIPT = """form F0
  sentence file
endform
Read from file: file$
To Pitch: 0.01, 75, 600
m = Get mean: 0, 0, "Hertz"
appendInfoLine: fixed$(m, 3)
"""


def mean_f0(path):
    with tempfile.NamedTemporaryFile("w", suffix=".praat", delete=False) as f:
        f.write(_SCRIPT)
        script = f.name
    try:
        r = subprocess.run(["praat", "--run", script, os.path.abspath(path)],
                           capture_output=True, text=True, check=True, timeout=120)
    finally:
        os.unlink(script)
    return float(r.stdout.split()[-1])


if __name__ == "__main__":
    for p in sys.argv[1:]:
        print(p, f"{mean_f0(p):.3f}")
