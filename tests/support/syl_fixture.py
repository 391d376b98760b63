#!/usr/bin/python3
"""Reference syllabifier for the syllabification tests.

Generates random utterances of consonant-vowel strings with random onset
dictionaries and prints each case with the syllables the maximal-onset rule
gives, for the C++ test to compare with the engine.

Usage: syl_fixture.py COUNT SEED

Output per case:
  CASE
  PHONES name:syllabic ...
  ONSETS key ...
  WORD token ...            (one line per word; "e1" = phone e with stress 1,
                             "." = syllable end after the previous phone)
  SYLS name:word:first:count:stress ...
  POS syllable/position ...  (per phone)
  WSYL first/count ...       (per word)
  END
"""
import random
import sys

CONSONANTS = ["p", "t", "k", "s", "r", "l", "n", "m"]
VOWELS = ["a", "e", "i", "o", "u"]


def onset_key(flat, idx):
    """Key of the onset formed by the phones at positions idx."""
    names = [flat[i]["name"] for i in idx]
    across = any(flat[i]["word_last"] and flat[i]["word_len"] >= 2 for i in idx)
    return "_".join(names) + ("_WB" if across else "")


def boundaries(flat, onsets):
    """Indices of the phones that end a syllable."""
    n = len(flat)
    ends = [p["marked"] for p in flat]
    if not any(ends):
        nuclei = [i for i, p in enumerate(flat) if p["name"] in VOWELS]
        for a, b in zip(nuclei, nuclei[1:]):
            cluster = list(range(a + 1, b))
            # The longest legal tail of the cluster (at most three phones)
            # becomes the onset of the second syllable.
            size = 0
            for k in range(min(len(cluster), 3), 0, -1):
                if onset_key(flat, cluster[-k:]) in onsets:
                    size = k
                    break
            ends[b - size - 1] = True
    if n:
        ends[n - 1] = True
    return ends


def syllabify(words, onsets):
    flat = []
    for w, word in enumerate(words):
        for k, ph in enumerate(word):
            flat.append(dict(ph, word=w, word_last=(k == len(word) - 1), word_len=len(word)))
    ends = boundaries(flat, onsets)
    syls = []
    wsyl = [[0, 0] for _ in words]
    pos = []
    open_next = True
    onset = True
    for i, p in enumerate(flat):
        if open_next:
            syls.append(dict(word=None, first=i, count=0, stress=0, names=[]))
            onset = True
        cur = syls[-1]
        open_next = ends[i]
        cur["names"].append(p["name"])
        if ends[i]:
            if cur["word"] is None:
                cur["word"] = p["word"]
            ws = wsyl[cur["word"]]
            if ws[1] == 0:
                ws[0] = len(syls) - 1
            ws[1] += 1
        cur["count"] += 1
        if p["name"] in VOWELS:
            position = 1
            cur["word"] = p["word"]
            cur["stress"] = p["stress"]
            onset = False
        else:
            position = 2 if onset else 3
        pos.append("%d/%d" % (len(syls) - 1, position))
    return syls, pos, wsyl


def random_case(rng):
    words = []
    premarked = rng.random() < 0.15
    for _ in range(rng.randint(1, 5)):
        word = []
        for _ in range(rng.randint(1, 6)):
            if rng.random() < 0.4:
                word.append(dict(name=rng.choice(VOWELS), stress=rng.randint(0, 2), marked=False))
            else:
                word.append(dict(name=rng.choice(CONSONANTS), stress=0, marked=False))
            if premarked and rng.random() < 0.3:
                word[-1]["marked"] = True
        words.append(word)
    # Candidate onsets: every run of one to three phones of the utterance,
    # with and without the word-boundary suffix, plus a few strays.
    flat = [dict(ph, word_last=(k == len(w) - 1), word_len=len(w)) for w in words for k, ph in enumerate(w)]
    candidates = set()
    for i in range(len(flat)):
        for k in range(1, 4):
            if i + k <= len(flat):
                idx = list(range(i, i + k))
                key = "_".join(flat[j]["name"] for j in idx)
                candidates.add(key)
                candidates.add(key + "_WB")
                candidates.add(onset_key(flat, idx))
    for _ in range(3):
        candidates.add("_".join(rng.choice(CONSONANTS) for _ in range(rng.randint(1, 3))))
    density = rng.choice([0.0, 0.3, 0.6, 1.0])
    onsets = sorted(c for c in candidates if rng.random() < density)
    return words, onsets


def main():
    count = int(sys.argv[1])
    rng = random.Random(int(sys.argv[2]))
    out = []
    for _ in range(count):
        words, onsets = random_case(rng)
        syls, pos, wsyl = syllabify(words, set(onsets))
        out.append("CASE")
        out.append("PHONES " + " ".join("%s:%d" % (p, p in VOWELS) for p in CONSONANTS + VOWELS))
        out.append("ONSETS " + " ".join(onsets))
        for word in words:
            toks = []
            for ph in word:
                toks.append(ph["name"] + (str(ph["stress"]) if ph["stress"] else ""))
                if ph["marked"]:
                    toks.append(".")
            out.append("WORD " + " ".join(toks))
        out.append("SYLS " + " ".join("%s:%d:%d:%d:%d" % ("_".join(s["names"]), s["word"], s["first"],
                                                          s["count"], s["stress"]) for s in syls))
        out.append("POS " + " ".join(pos))
        out.append("WSYL " + " ".join("%d/%d" % tuple(w) for w in wsyl))
        out.append("END")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
