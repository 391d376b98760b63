"""Oracle for the utterance XML reader test.

Generates well-formed utterance documents (with every spelling of the root's
start tag) and, with xml.etree, the tag
instances the reader must give each word: every element enclosing a word,
in document order, with START / MID / END / STARTEND by the word's place in
the element, then the elements holding no word that close after the word
(EMPTY, in closing order); empty elements before the first word form the
pre-word list.  Also the pause totals and the mark offsets.

usage: spurt_xml_oracle.py COUNT SEED
"""
import random
import sys
import xml.etree.ElementTree as ET

NAMES = ["usel", "lex", "sig", "qvaudio", "mark", "foo"]
WORDS = ["a", "bc", "def", "g-h", "x]y", "k9", "zz"]
IGNORED = ("speech", "pause", "break")
# Spellings of the root's start tag: the name followed by a blank, tab, CR,
# LF or ">".
ROOTS = ['<spurt spurt_id="7">', "<spurt>", '<spurt\n  spurt_id="7">', '<spurt\tspurt_id="7">',
         '<spurt\r\nspurt_id="7"\r\n>', "<spurt\n>"]
START, END, MID, STARTEND, EMPTY = 0, 1, 2, 3, 4


def ws(rng):
    return rng.choice(["", " ", "  ", "\n", "\t", " \r\n "])


def text(rng):
    n = rng.randint(0, 3)
    parts = [ws(rng)]
    for _ in range(n):
        parts.append(rng.choice(WORDS))
        parts.append(rng.choice([" ", "\n", "  "]))
    parts.append(ws(rng))
    if rng.random() < 0.3:
        parts = [p.strip() for p in parts]
        return " ".join(p for p in parts if p) if rng.random() < 0.5 else "".join(parts[:2])
    return "".join(parts)


counter = [0]


def element(rng, depth):
    r = rng.random()
    if r < 0.12:
        t = rng.choice(["0.125", "0.25", "0.5", "1"])
        return '<break time="%s"/>' % t
    if r < 0.18:
        return "<speech>" + text(rng) + "</speech>"
    name = rng.choice(NAMES)
    counter[0] += 1
    attrs = ' id="%d"' % counter[0]
    if name == "mark":
        return "<mark name=\"m%d\"/>" % counter[0] if rng.random() < 0.7 else "<mark%s></mark>" % attrs
    body = []
    if depth < 4:
        for _ in range(rng.randint(0, 3)):
            body.append(text(rng) if rng.random() < 0.5 else element(rng, depth + 1))
    if rng.random() < 0.2 and not body:
        return "<%s%s/>" % (name, attrs)
    return "<%s%s>%s</%s>" % (name, attrs, "".join(body), name)


def document(rng):
    counter[0] = 0
    parts = []
    for _ in range(rng.randint(0, 6)):
        parts.append(text(rng) if rng.random() < 0.4 else element(rng, 0))
    head = '<?xml version="1.0"?>\n' if rng.random() < 0.2 else ""
    return head + rng.choice(ROOTS) + "".join(parts) + "</spurt>"


def expected(doc):
    root = ET.fromstring(doc)
    words = []        # [text, [element indices enclosing]]
    elem_index = {}   # element object -> record index
    elem_words = {}   # record index -> list of word indices
    empties = []      # (record index, words before its end)
    marks = []        # (record index, pause so far)
    pause = [0.0, 0.0]
    order = [0]

    def add_text(s, stack):
        for w in (s or "").split():
            words.append((w, list(stack)))
            for e in stack:
                elem_words.setdefault(e, []).append(len(words) - 1)

    def walk(el, stack):
        if el.tag in IGNORED:
            if el.tag == "break":
                pause[0 if not words else 1] += float(el.get("time", "0"))
            add_text(el.text, stack)
            for c in el:
                walk(c, stack)
                add_text(c.tail, stack)
            return
        idx = order[0]
        order[0] += 1
        elem_index[el] = idx
        if el.tag == "mark":
            marks.append((idx, min(60.0, pause[0] if not words else pause[1])))
        inner = stack + [idx] if el.tag != "spurt" else stack
        before = len(words)
        add_text(el.text, inner)
        for c in el:
            walk(c, inner)
            add_text(c.tail, inner)
        if el.tag != "spurt" and len(words) == before:
            empties.append((idx, len(words)))

    walk(root, [])
    lines = []
    pre = [i for i, n in empties if n == 0]
    lines.append("PRE" + "".join(" %d:%d" % (i, EMPTY) for i in pre))
    for wi, (w, stack) in enumerate(words):
        items = []
        for e in stack:
            ws_ = elem_words[e]
            first, last = ws_[0] == wi, ws_[-1] == wi
            state = STARTEND if first and last else START if first else END if last else MID
            items.append(" %d:%d" % (e, state))
        items += [" %d:%d" % (i, EMPTY) for i, n in empties if n == wi + 1]
        lines.append("W " + w + "".join(items))
    lines.append("PEND")
    lines.append("PAU %.3f %.3f" % (min(pause[0], 60.0), min(pause[1], 60.0)))
    for i, p in marks:
        lines.append("MARK %d %.3f" % (i, p))
    return "\n".join(lines) + "\n"


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        doc = document(rng)
        out.append("DOC %d\n%s\n%sEND\n" % (len(doc.encode()), doc, expected(doc)))
    sys.stdout.write("".join(out))


if __name__ == "__main__":
    main()
