"""Reads the CMU pronouncing lexicon in Festival's compiled form
("word" pos (((ph ph) stress) ...)), one entry per line."""
import re

ENTRY = re.compile(r'^\("((?:[^"\\]|\\.)*)" (\S+) \((.*)\)\)\s*$')
SYLLABLE = re.compile(r'\(\(([^()]*)\) (\d)\)')


def parse_entry(line):
    """(word, pos, [(phones, stress), ...]) of one lexicon line, or None."""
    m = ENTRY.match(line)
    if m is None:
        return None
    syllables = [(s.group(1).split(), int(s.group(2))) for s in SYLLABLE.finditer(m.group(3))]
    if not syllables or any(not ph for ph, _ in syllables):
        return None
    return m.group(1), m.group(2), syllables


def load(path):
    """Every entry of the lexicon file, in file order: a list of
    (word, pos, syllables); the first line ("MNCL") is a header."""
    entries = []
    with open(path, encoding="latin-1") as f:
        for line in f:
            e = parse_entry(line)
            if e is not None:
                entries.append(e)
    return entries


def first_pronunciations(entries):
    """word -> flat phone list of its first entry."""
    out = {}
    for word, _pos, syllables in entries:
        if word not in out:
            out[word] = [p for ph, _ in syllables for p in ph]
    return out
