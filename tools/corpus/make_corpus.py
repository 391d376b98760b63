#!/usr/bin/python3
"""Makes a labelled English speech corpus that covers every diphone of
everyday words: prompts chosen from the system word list and the CMU
lexicon, spoken and labelled by Festival.

    make_corpus.py OUT_DIR [--lexicon PATH] [--words PATH] [--jobs N]

OUT_DIR receives NAME.wav (16 kHz mono), NAME.lab (phones), NAME.wrd
(words) per prompt and prompts.txt ("NAME<TAB>text" lines)."""
import argparse
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import festival_render  # noqa: E402
import lexicon  # noqa: E402
import prompts  # noqa: E402

LEXICON = "/usr/share/festival/dicts/cmu/cmudict-0.4.out"
WORDS = "/usr/share/dict/american-english"


def candidate_words(pron, words_path):
    """Plain lower-case words of the word list that the lexicon knows and
    that Festival reads as words (a vowel letter; "a" is the one-letter word)."""
    out = {}
    with open(words_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            w = line.strip()
            if re.fullmatch(r"[a-z]+", w) and w in pron and (len(w) > 1 or w == "a") \
                    and re.search("[aeiouy]", w):
                out[w] = pron[w]
    return out


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("out")
    ap.add_argument("--lexicon", default=LEXICON)
    ap.add_argument("--words", default=WORDS)
    ap.add_argument("--jobs", type=int, default=None)
    args = ap.parse_args(argv)
    t0 = time.time()
    pron = candidate_words(lexicon.first_pronunciations(lexicon.load(args.lexicon)), args.words)
    target = prompts.reachable_diphones(pron)
    chosen, left = prompts.choose(pron)
    print(f"corpus: {len(chosen)} prompts for {len(target)} diphones "
          f"({len(left)} not placed) from {len(pron)} words", file=sys.stderr)
    jobs = [(f"p{i + 1:04d}", " ".join(p)) for i, p in enumerate(chosen)]
    festival_render.render(jobs, args.out, args.jobs)
    # A phrase break can put a pause between two words and eat their
    # junction: one more pass writes prompts for what the labels lack.
    missing = target - festival_render.realised_diphones(args.out)
    if missing:
        extra, _ = prompts.choose(pron, target=missing)
        more = [(f"p{len(jobs) + i + 1:04d}", " ".join(p)) for i, p in enumerate(extra)]
        print(f"corpus: {len(missing)} diphones missing from the labels, {len(more)} more prompts",
              file=sys.stderr)
        festival_render.render(more, args.out, args.jobs)
        jobs += more
    with open(os.path.join(args.out, "prompts.txt"), "w") as f:
        f.writelines(f"{n}\t{t}\n" for n, t in jobs)
    still = target - festival_render.realised_diphones(args.out)
    print(f"corpus: {len(jobs)} prompts in {time.time() - t0:.1f} s, "
          f"{len(target) - len(still)}/{len(target)} diphones", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
