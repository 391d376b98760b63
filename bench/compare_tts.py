#!/usr/bin/python3
"""Compares real-time factor and peak memory of text-to-speech systems on
one paragraph, and the wall time of one sentence, in one run: this
project's scripts/say.sh with the corpus voice (raw and Speex audio),
Flite's kal16 voice and eSpeak NG.

    bench/compare_tts.py [--build DIR] [--runs N]

DIR is a build folder made by scripts/say.sh (build/say); the voices it
lacks, or that are older than its builder, are built first.  Each system
speaks the paragraph, and then the sentence, into a WAVE file N times
(default 3), each time as a whole process, as a user runs it: for say.sh
its package and build checks, start-up and voice loading included.  The
table shows the median wall time over the audio length (real-time factor),
the largest peak resident memory (by GNU time), the median wall
time of the sentence and, when PocketSphinx is installed, the word error
rate of its transcription of the paragraph (an outside listener; its own
errors count too)."""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PARAGRAPH = (
    "The history of the city begins with a small market by the river. Farmers brought grain "
    "and wool, and traders from the coast came with salt and cloth. Over the years the market "
    "grew into a town, with a stone bridge, a church and a school. Today most people who live "
    "here work in offices and shops, but every autumn the old market opens again for a week, "
    "and the square is full of music, food and visitors from far away.")
SENTENCE = "The quick brown fox jumps over the lazy dog."


def measure(cmd, out, env=None):
    """(wall seconds, peak kilobytes, audio seconds) of one run."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as t:
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", t.name] + cmd, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        wall = time.perf_counter() - start
        peak = t.read().split()[-1]
    with wave.open(out) as w:
        audio = w.getnframes() / w.getframerate()
    return float(wall), int(peak), audio


def word_errors(ref, hyp):
    """Edit distance between two word lists."""
    d = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        prev, d[0] = d[0], i
        for j, h in enumerate(hyp, 1):
            prev, d[j] = d[j], min(d[j] + 1, d[j - 1] + 1, prev + (r != h))
    return d[len(hyp)]


def recognised_wer(wav, tmp):
    """Word error rate of PocketSphinx on wav against the paragraph; None
    without PocketSphinx."""
    if shutil.which("pocketsphinx_continuous") is None:
        return None
    mono = os.path.join(tmp, "asr.wav")
    subprocess.run(["sox", wav, "-r", "16000", "-c", "1", "-b", "16", mono], check=True)
    hyp = subprocess.run(["pocketsphinx_continuous", "-infile", mono, "-logfn", os.devnull],
                         capture_output=True, text=True, check=True).stdout.split()
    ref = re.findall(r"[a-z']+", PARAGRAPH.lower())
    return word_errors(ref, hyp) / len(ref)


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
    tmp = tempfile.mkdtemp(prefix="bench-tts-")
    say = ["bash", os.path.join(ROOT, "scripts", "say.sh")]

    def say_env(voice):
        return dict(os.environ, TESSALINE_SAY_BUILD=args.build,
                    TESSALINE_SAY_VOICE=os.path.join(voices, voice + ".voice"))

    systems = [
        ("tessaline raw", lambda t, o: say + [t, o], say_env("raw")),
        ("tessaline Speex", lambda t, o: say + [t, o], say_env("speex")),
        ("flite kal16", lambda t, o: ["flite", "-voice", "kal16", "-t", t, "-o", o], None),
        ("espeak-ng", lambda t, o: ["espeak-ng", "-w", o, t], None),
    ]
    print(f"paragraph: {len(PARAGRAPH.split())} words; sentence: {len(SENTENCE.split())} "
          f"words; {args.runs} runs each")
    print("| system | audio (s) | wall (s) | real-time factor | peak memory (MB) "
          "| one sentence, wall (s) | word error rate |")
    print("|---|---|---|---|---|---|---|")
    for name, cmd, e in systems:
        out = os.path.join(tmp, name.replace(" ", "_") + ".wav")
        one = os.path.join(tmp, name.replace(" ", "_") + "-sentence.wav")
        runs = [measure(cmd(PARAGRAPH, out), out, e) for _ in range(args.runs)]
        sentence = statistics.median(measure(cmd(SENTENCE, one), one, e)[0]
                                     for _ in range(args.runs))
        wall = statistics.median(r[0] for r in runs)
        audio = runs[-1][2]
        peak = max(r[1] for r in runs) / 1024
        wer = recognised_wer(out, tmp)
        wer = "-" if wer is None else f"{100 * wer:.0f} %"
        print(f"| {name} | {audio:.2f} | {wall:.3f} | {wall / audio:.4f} | {peak:.1f} "
              f"| {sentence:.3f} | {wer} |")
    shutil.rmtree(tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
