#!/usr/bin/python3
"""Compares real-time factor and peak memory of text-to-speech systems on
one paragraph, in one run: this project's corpus voice (raw and Speex
audio, through the Python modules), Flite's kal16 voice and eSpeak NG.

    bench/compare_tts.py [--build DIR] [--runs N]

DIR is a build folder made by scripts/say.sh (build/say); the voices it
lacks, or that are older than its builder, are built first.  Each system speaks the paragraph into a WAVE file N
times (default 3); the table shows the median wall time over the audio
length (real-time factor, whole process: start-up and voice loading
included) and the largest peak resident memory, measured by GNU time."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PARAGRAPH = (
    "The history of the city begins with a small market by the river. Farmers brought grain "
    "and wool, and traders from the coast came with salt and cloth. Over the years the market "
    "grew into a town, with a stone bridge, a church and a school. Today most people who live "
    "here work in offices and shops, but every autumn the old market opens again for a week, "
    "and the square is full of music, food and visitors from far away.")


def measure(cmd, out, env=None):
    """(wall seconds, peak kilobytes, audio seconds) of one run."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as t:
        subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", t.name] + cmd, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        wall, peak = t.read().split()[-2:]
    with wave.open(out) as w:
        audio = w.getnframes() / w.getframerate()
    return float(wall), int(peak), audio


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "say"))
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args(argv)
    voices = os.path.join(args.build, "voice")
    for v in ("raw", "speex"):
        path = os.path.join(voices, v + ".voice")
        builder = os.path.join(args.build, "tessaline_voicebuild")
        if not os.path.exists(path) or os.path.getmtime(builder) > os.path.getmtime(path):
            subprocess.run([sys.executable, os.path.join(ROOT, "tools", "voicebuild", "build_voice.py"),
                            voices, "--variants", v, "--builder", builder], check=True)
    env = dict(os.environ, PYTHONPATH=os.path.join(args.build, "python"))
    tmp = tempfile.mkdtemp(prefix="bench-tts-")
    text = os.path.join(tmp, "paragraph.txt")
    with open(text, "w") as f:
        f.write(PARAGRAPH + "\n")
    say = [sys.executable, os.path.join(ROOT, "scripts", "say_text.py")]
    systems = [
        ("tessaline raw", lambda o: say + [os.path.join(voices, "raw.voice"), PARAGRAPH, o], env),
        ("tessaline Speex", lambda o: say + [os.path.join(voices, "speex.voice"), PARAGRAPH, o], env),
        ("flite kal16", lambda o: ["flite", "-voice", "kal16", "-f", text, "-o", o], None),
        ("espeak-ng", lambda o: ["espeak-ng", "-f", text, "-w", o], None),
    ]
    print(f"paragraph: {len(PARAGRAPH.split())} words; {args.runs} runs each")
    print(f"| system | audio (s) | wall (s) | real-time factor | peak memory (MB) |")
    print(f"|---|---|---|---|---|")
    for name, cmd, e in systems:
        out = os.path.join(tmp, name.replace(" ", "_") + ".wav")
        runs = [measure(cmd(out), out, e) for _ in range(args.runs)]
        wall = statistics.median(r[0] for r in runs)
        audio = runs[-1][2]
        peak = max(r[1] for r in runs) / 1024
        print(f"| {name} | {audio:.2f} | {wall:.3f} | {wall / audio:.4f} | {peak:.1f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
