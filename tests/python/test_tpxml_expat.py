"""ctypes access to the library's streaming XML tokenizer, recording events.

Events are tuples: ("S", name, ((key, value), ...)), ("E", name), ("T", text),
("[",), ("]",), ("&", reference).  Adjacent text is merged and empty text
dropped, since how text is cut into calls depends on how input is fed.
"""
import ctypes
import os

LIB = ctypes.CDLL(os.environ["TESSALINE_LIB"])

CHARS = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int)
START = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p,
                         ctypes.POINTER(ctypes.c_char_p))
END = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)
CDATA = ctypes.CFUNCTYPE(None, ctypes.c_void_p)

LIB.KLUX_tpxml_new.restype = ctypes.c_void_p
LIB.KLUX_tpxml_new.argtypes = []
LIB.KLUX_tpxml_delete.argtypes = [ctypes.c_void_p]
LIB.KLUX_tpxml_reset.argtypes = [ctypes.c_void_p]
LIB.KLUX_tpxml_parse.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int]
LIB.KLUX_tpxml_parse.restype = ctypes.c_int
LIB.KLUX_tpxml_set_character_data_handler.argtypes = [ctypes.c_void_p, CHARS]
LIB.KLUX_tpxml_set_entity_handler.argtypes = [ctypes.c_void_p, CHARS]
LIB.KLUX_tpxml_set_element_handler.argtypes = [ctypes.c_void_p, START, END]
LIB.KLUX_tpxml_set_cdata_section_handler.argtypes = [ctypes.c_void_p, CDATA, CDATA]


def merge_text(events):
    out = []
    for e in events:
        if e[0] == "T":
            if not e[1]:
                continue
            if out and out[-1][0] == "T":
                out[-1] = ("T", out[-1][1] + e[1])
                continue
        out.append(e)
    return out


class Tokenizer:
    """One library tokenizer; parse() returns the events of one document."""

    def __init__(self):
        self.x = LIB.KLUX_tpxml_new()
        assert self.x
        self.events = []
        # The callbacks must stay referenced while the library holds them.
        self._cb = (CHARS(self._chars), CHARS(self._entity), START(self._start),
                    END(self._end), CDATA(self._cdata_start), CDATA(self._cdata_end))
        LIB.KLUX_tpxml_set_character_data_handler(self.x, self._cb[0])
        LIB.KLUX_tpxml_set_entity_handler(self.x, self._cb[1])
        LIB.KLUX_tpxml_set_element_handler(self.x, self._cb[2], self._cb[3])
        LIB.KLUX_tpxml_set_cdata_section_handler(self.x, self._cb[4], self._cb[5])

    def close(self):
        if self.x:
            LIB.KLUX_tpxml_delete(self.x)
            self.x = None

    def _chars(self, _u, text, n):
        self.events.append(("T", ctypes.string_at(text, n).decode("utf-8") if n > 0 else ""))

    def _entity(self, _u, text, n):
        self.events.append(("&", ctypes.string_at(text, n).decode("utf-8")))

    def _start(self, _u, name, attrs):
        pairs = []
        i = 0
        while attrs[i] is not None:
            assert attrs[i + 1] is not None
            pairs.append((attrs[i].decode("utf-8"), attrs[i + 1].decode("utf-8")))
            i += 2
        self.events.append(("S", name.decode("utf-8"), tuple(pairs)))

    def _end(self, _u, name):
        self.events.append(("E", name.decode("utf-8")))

    def _cdata_start(self, _u):
        self.events.append(("[",))

    def _cdata_end(self, _u):
        self.events.append(("]",))

    def parse(self, data, chunk=None):
        """Feeds data (bytes) in one final call, or in pieces of chunk bytes
        followed by an empty final call."""
        self.events = []
        LIB.KLUX_tpxml_reset(self.x)
        if chunk is None:
            assert LIB.KLUX_tpxml_parse(self.x, data, len(data), 1) == 1
        else:
            for p in range(0, len(data), chunk):
                piece = data[p:p + chunk]
                assert LIB.KLUX_tpxml_parse(self.x, piece, len(piece), 0) == 1
            assert LIB.KLUX_tpxml_parse(self.x, b"", 0, 1) == 1
        return merge_text(self.events)


# ------------------------------------------------------------ expat oracle

import random
import xml.parsers.expat

import pytest


def expat_events(data):
    """Events of Python's expat for a well-formed, entity-free document:
    character data inside the root element only, comments, PIs and the
    document type declaration dropped."""
    events = []
    depth = [0]
    p = xml.parsers.expat.ParserCreate("UTF-8")
    p.ordered_attributes = True
    p.buffer_text = False

    def start(name, attrs):
        depth[0] += 1
        events.append(("S", name, tuple(zip(attrs[0::2], attrs[1::2]))))

    def end(name):
        depth[0] -= 1
        events.append(("E", name))

    def chars(text):
        if depth[0] > 0:
            events.append(("T", text))

    p.StartElementHandler = start
    p.EndElementHandler = end
    p.CharacterDataHandler = chars
    p.StartCdataSectionHandler = lambda: events.append(("[",))
    p.EndCdataSectionHandler = lambda: events.append(("]",))
    p.Parse(data, True)
    return merge_text(events)


def inside_root(events):
    """The tokenizer reports text outside the root element too (blanks
    between the prolog and the root); expat does not."""
    out, depth = [], 0
    for e in events:
        if e[0] == "S":
            depth += 1
        elif e[0] == "E":
            depth -= 1
        elif e[0] == "T" and depth == 0:
            continue
        out.append(e)
    return merge_text(out)


NAME_START = "abcxyzABCZ_éñøαжЖ日本"
NAME_CHARS = NAME_START + "09-."
# Text characters: markup characters the tokenizer passes as text, quotes,
# multi-byte characters (2, 3 and 4 bytes), Unicode blanks.
TEXT_CHARS = list("abc xyz   \n\t>]-'\"=/?!;#") + ["é", "日", "😀", "\u00a0", "\u2028", "ß"]
VALUE_CHARS = list("abc xyz >]-=/?!;#") + ["é", "日", "😀", "\u00a0"]
CDATA_CHARS = TEXT_CHARS + ["<", "&", "<b>", "&amp;", "]]", "<!--"]


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def name(self):
        r = self.r
        n = r.choice(NAME_START) + "".join(r.choice(NAME_CHARS) for _ in range(r.randrange(6)))
        return n[:10]

    def run(self, pool, n):
        return "".join(self.r.choice(pool) for _ in range(n))

    def text(self, n):
        # "]]>" may not stand in XML text; "-->" may, but the tokenizer takes
        # it for the end of a comment wherever it stands.
        t = self.run(TEXT_CHARS, n)
        while "]]>" in t or "-->" in t:
            t = t.replace("]]>", "]] >").replace("-->", "-- >")
        return t

    def blank(self):
        return self.r.choice([" ", "  ", "\n", "\t", " \n "])

    def attrs(self):
        r = self.r
        names = []
        out = ""
        for _ in range(r.randrange(5)):
            n = self.name()
            if n in names:
                continue
            names.append(n)
            q = r.choice("'\"")
            v = self.run(VALUE_CHARS + ["'" if q == '"' else '"'], r.randrange(30))
            eq = r.choice(["=", " = ", "\n=\t"])
            out += self.blank() + n + eq + q + v + q
        return out

    def element(self, depth):
        r = self.r
        n = self.name()
        if r.random() < 0.2:
            return "<" + n + self.attrs() + r.choice(["/>", " />"])
        s = "<" + n + self.attrs() + r.choice([">", " >", "\n>"])
        for _ in range(r.randrange(6 if depth < 4 else 1)):
            k = r.random()
            if k < 0.35:
                s += self.element(depth + 1)
            elif k < 0.45:
                c = self.run(CDATA_CHARS, r.randrange(60))
                while "]]>" in c:
                    c = c.replace("]]>", "]] >")
                s += "<![CDATA[" + c + "]]>"
            elif k < 0.52:
                c = self.text(r.randrange(40)).replace("-", "_")
                s += "<!--" + c + "-->"
            elif k < 0.57:
                s += "<?pi " + self.text(r.randrange(20)).replace("?", "_") + "?>"
            else:
                s += self.text(r.randrange(60))
        return s + "</" + n + r.choice([">", " >", "\n>"])

    def document(self):
        r = self.r
        prolog = r.choice(["", '<?xml version="1.0" encoding="UTF-8"?>\n'])
        root = self.element(0)
        rootname = root[1:].split(">")[0].split("/")[0].split()[0]
        doctype = r.choice(["", "<!DOCTYPE %s>\n" % rootname,
                            "<!DOCTYPE %s SYSTEM 'none.dtd'>\n" % rootname,
                            "<!DOCTYPE %s [<!ELEMENT %s ANY>]>\n" % (rootname, rootname)])
        return (prolog + doctype + "<!-- lead -->" + root + "\n").encode("utf-8")


@pytest.fixture(scope="module")
def tok():
    t = Tokenizer()
    yield t
    t.close()


def test_generated_documents_match_expat(tok):
    for seed in range(300):
        doc = Gen(seed).document()
        want = expat_events(doc)
        assert inside_root(tok.parse(doc)) == want, (seed, doc)
        for chunk in (1, 7, 1000, 1025):
            assert inside_root(tok.parse(doc, chunk)) == want, (seed, chunk, doc)


def test_every_chunk_size_matches_expat(tok):
    gen = Gen(12345)
    doc = b"<spurt>"
    while len(doc) < 6000:
        doc += gen.element(1).encode("utf-8")
    doc += b"</spurt>"
    want = expat_events(doc)
    assert inside_root(tok.parse(doc)) == want
    for chunk in range(1, 4097):
        assert inside_root(tok.parse(doc, chunk)) == want, chunk
