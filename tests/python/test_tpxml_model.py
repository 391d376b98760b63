"""The tokenizer against a reference model of its token loop.

The model runs the loop over Python's own regular expressions, with no
pre-checks and no remembered close marks.  Random strings over an alphabet
of markup fragments must give the same events, fed at once or in pieces.
The library compiles two patterns in possessive or atomic form (the plain
forms backtrack exponentially); the model uses the same forms, and a second
test checks on every short string of a small alphabet that they match
exactly what the plain forms match.  (Document type declarations are left
to the C++ test, which checks the tokenizer's declaration matcher against
PCRE2 running the pattern itself.)
"""
import random
import re

from test_tpxml_expat import Tokenizer, merge_text

H = "\t \u00a0\u1680\u180e\u2000-\u200a\u202f\u205f\u3000"
V = "\n\x0b\f\r\x85\u2028\u2029"
NS = ("a-zA-Z_:\u00c0-\u00d6\u00d8-\u00f6\u00f8-\u02ff\u0370-\u037d\u037f-\u1fff"
      "\u200c-\u200d\u2070-\u218f\u2c00-\u2fef\u3001-\ud7ff\uf900-\ufdcf\ufdf0-\ufffd"
      "\U00010000-\U000effff")
NAME = "[" + NS + "][-0-9." + NS + "]*"
WS = r"[\n\r\s]"
ID = "[a-zA-Z_][-a-zA-Z0-9_]*"

PI_PLAIN = r"<\?([^?]*(\?[^>])?)*\?>"
PI_POSSESSIVE = r"<\?(?:[^?]++|\?[^>])*+\?>"
LOOSE_PLAIN = ("<" + ID + "(" + WS + "+" + ID + WS + "*=" + WS + "*['\"][^'\"]*['\"]|" + WS + "+"
               + ID + WS + "*=[^\\n\\r\\s'\">]*|" + WS + "+" + ID + WS + "*)*" + WS + "*>")
LOOSE_ATOMIC = ("<" + ID + "(?>" + WS + "+" + ID + "(?>" + WS + "*=(?>" + WS
                + "*['\"][^'\"]*['\"]|[^\\n\\r\\s'\">]*))?)*+" + WS + "*>")

PLAIN = [
    r"<!--",
    r"-->",
    r"<!\[CDATA\[",
    r"\]\]>",
    PI_POSSESSIVE,
    None,  # document type declaration: not modelled
    "<" + NAME + r"(\s+" + NAME + WS + "*=" + WS + "*\"[^\"]*\"|\\s+" + NAME + WS + "*=" + WS
    + "*'[^']*')*" + WS + r"*/\s*>",
    "</" + NAME + WS + "*>",
    "<" + NAME + "(" + WS + "+" + NAME + WS + "*=" + WS + "*\"[^\"]*\"|" + WS + "+" + NAME + WS
    + "*=" + WS + "*'[^']*')*" + WS + "*>",
    LOOSE_ATOMIC,
    r"&(\#?\w+);",
    "[" + H + V + "]+",
    "[^" + H + V + r"<>&\]-]+",
    r"[<>&\]-]",
]
PLAIN = [re.compile(p, re.ASCII) if p else None for p in PLAIN]
BLANK = " \t\n\x0b\f\r"


def keyval(s):
    """One attribute: name, equals sign, quoted value; (name, value, rest)."""
    s2 = s.lstrip(BLANK)
    eq = s2.find("=")
    if eq < 0:
        return None
    name = re.match("[^" + BLANK + "]*", s2[:eq]).group(0)
    rest = s2[eq + 1:].lstrip(BLANK)
    if not rest or rest[0] not in "'\"":
        return None
    close = rest.find(rest[0], 1)
    if close < 0:
        return None
    return name, rest[1:close], rest[close + 1:]


def cut(s, nbytes):
    b = s.encode("utf-8")[:nbytes]
    return b.decode("utf-8", "ignore")


def model(s):
    events = []
    in_comment = in_cdata = False
    pos = 0
    while True:
        r = s[pos:]
        kind, mlen = -1, 0
        for k, p in enumerate(PLAIN):
            m = p.match(r) if p else None
            if m:
                kind, mlen = k, m.end()
                break
        tlen = mlen
        if in_cdata and kind != 3:
            p = r.find("]]>")
            if p > 0:
                tlen = p
            events.append(("T", r[:tlen]))
        elif in_comment:
            if kind == 1:
                in_comment = False
            else:
                p = r.find("-->")
                if p > 0:
                    tlen = p
        elif kind == 0:
            in_comment = True
        elif kind == 2:
            in_cdata = True
            events.append(("[",))
        elif kind == 3:
            in_cdata = False
            events.append(("]",))
        elif kind in (6, 7, 8):
            t = r[:tlen]
            i = 2 if t.startswith("</") else 1
            name = re.match("[^" + BLANK + "/>]*", t[i:]).group(0)
            if kind in (6, 8):
                attrs = []
                rest = t[i + len(name):]
                while True:
                    kv = keyval(rest)
                    if kv is None:
                        break
                    attrs.append((cut(kv[0], 32), cut(kv[1], 512)))
                    rest = kv[2]
                events.append(("S", cut(name, 32), tuple(attrs)))
            if kind in (6, 7):
                events.append(("E", cut(name, 32)))
        elif kind == 10:
            events.append(("&", r[:tlen]))
        elif kind in (11, 12, 13, -1):
            events.append(("T", r[:tlen]))
        pos += tlen
        if len(s) - pos <= 0 or tlen == 0:
            break
    return merge_text(events)


FRAGMENTS = ["<", ">", "?", "<?", "?>", "??", "!", "-", "--", "-->", "<!--", "]", "]]>",
             "<![CDATA[", "/", "/>", "</", "=", "'", '"', " ", "  ", "\n", "\t", "&", ";",
             "&amp;", "#", "a", "b", "x1", "é", "日", "😀", "\u00a0", "<a", "<b", " k", " x=",
             "='v'", '="w"', "=1", "a-b", ".", ":", "_"]


def random_text(r):
    return "".join(r.choice(FRAGMENTS) for _ in range(r.randrange(1, 40)))


def test_random_markup_matches_the_plain_model():
    tok = Tokenizer()
    try:
        r = random.Random(2024)
        for i in range(20000):
            s = random_text(r)
            want = model(s)
            data = s.encode("utf-8")
            assert tok.parse(data) == want, (i, s)
            if i % 20 == 0:
                assert tok.parse(data, 1 + i % 7) == want, (i, s)
    finally:
        tok.close()


def all_strings(alphabet, prefix, maxlen):
    level = [prefix]
    while level:
        yield from level
        if len(level[0]) >= maxlen:
            break
        level = [w + c for w in level for c in alphabet]


def same_matches(plain, rewritten, words):
    p, q = re.compile(plain, re.ASCII), re.compile(rewritten, re.ASCII)
    n = 0
    for w in words:
        a, b = p.match(w), q.match(w)
        assert (a and a.end()) == (b and b.end()), w
        n += a is not None
    return n


def test_rewritten_patterns_match_what_the_plain_forms_match():
    assert same_matches(PI_PLAIN, PI_POSSESSIVE, all_strings("<?>a", "<?", 11)) > 1000
    r = random.Random(5)
    words = ["<a" + "".join(r.choice(" \n=ab'\">_-") for _ in range(r.randrange(14)))
             for _ in range(100000)]
    assert same_matches(LOOSE_PLAIN, LOOSE_ATOMIC, words) > 1000
