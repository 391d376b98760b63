#!/usr/bin/python3
"""Builds the voice images of a labelled corpus: F0 and pitch marks by
Praat, then the voice builder.  Without --corpus, the corpus is first made
by tools/corpus/make_corpus.py inside OUT_DIR.

    build_voice.py OUT_DIR --builder PATH [--corpus DIR] [--lexicon PATH]
                   [--variants raw,speex]

OUT_DIR receives marks/ (NAME.f0, NAME.pm) and raw.voice and/or
speex.voice.  The corpus and the pitch files are made only when missing."""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LEXICON = "/usr/share/festival/dicts/cmu/cmudict-0.4.out"


def run(cmd):
    print("build_voice: " + " ".join(cmd), file=sys.stderr)
    # A sanitizer runtime preloaded for the Python modules is no business
    # of Festival, Praat or the builder.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run(cmd, check=True, env=env)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("out")
    ap.add_argument("--builder", required=True)
    ap.add_argument("--corpus", default=None)
    ap.add_argument("--lexicon", default=LEXICON)
    ap.add_argument("--variants", default="raw,speex", help="raw, speex or both, comma separated")
    args = ap.parse_args(argv)
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    t0 = time.time()
    corpus = os.path.abspath(args.corpus) if args.corpus else os.path.join(out, "corpus")
    if not args.corpus and not os.path.exists(os.path.join(corpus, "prompts.txt")):
        run([sys.executable, os.path.join(HERE, "..", "corpus", "make_corpus.py"), corpus])
    marks = os.path.join(out, "marks")
    done = os.path.join(marks, "done")
    if not os.path.exists(done) or os.path.getmtime(done) < os.path.getmtime(corpus):
        os.makedirs(marks, exist_ok=True)
        # Praat wants absolute paths.
        run(["praat", "--run", os.path.join(HERE, "pitch.praat"), corpus, marks])
        open(done, "w").close()
        print(f"build_voice: F0 and pitch marks in {time.time() - t0:.1f} s", file=sys.stderr)
    cmd = [os.path.abspath(args.builder), corpus, args.lexicon, "--marks", marks]
    for v in args.variants.split(","):
        if v not in ("raw", "speex"):
            raise SystemExit(f"build_voice: unknown variant {v}")
        cmd += ["--" + v, os.path.join(out, v + ".voice")]
    run(cmd)
    print(f"build_voice: done in {time.time() - t0:.1f} s", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
