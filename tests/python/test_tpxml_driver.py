"""The tokenizer's file driver KLUX_tpxml_test: what it prints for a file is
the same whatever piece size it reads the file in, and the events it prints
are those Python's expat reports for the file."""
import ctypes
import re

import pytest

from test_tpxml_expat import LIB, Gen, expat_events, inside_root, merge_text

LIB.KLUX_tpxml_test.argtypes = [ctypes.c_char_p, ctypes.c_int]
LIB.KLUX_tpxml_test.restype = ctypes.c_int
LIBC = ctypes.CDLL(None)
LIBC.fflush.argtypes = [ctypes.c_void_p]


def run_driver(capfdbinary, path, chunk):
    """What the driver prints for the file (its standard output) and its result."""
    capfdbinary.readouterr()
    result = LIB.KLUX_tpxml_test(str(path).encode(), chunk)
    LIBC.fflush(None)
    return capfdbinary.readouterr().out, result


EVENT = re.compile(rb"TAGOPEN:([^\n]*)\n((?:KEY:[^\n]*\nVAL:'[^\n]*'\n)*)|TAGCLOSE:([^\n]*)\n|DATA\[(\]|[^]]*)\]\n")
PAIR = re.compile(rb"KEY:([^\n]*)\nVAL:'([^\n]*)'\n")


def printed_events(out):
    """The driver's lines as events (the form of test_tpxml_expat), for text
    that outside CDATA sections reaches the handler in pieces holding no
    "]" besides a lone one."""
    events, pos = [], 0
    while pos < len(out):
        m = EVENT.match(out, pos)
        assert m, out[pos:pos + 80]
        if m.group(1) is not None:
            pairs = tuple((k.decode(), v.decode()) for k, v in PAIR.findall(m.group(2)))
            events.append(("S", m.group(1).decode(), pairs))
        elif m.group(3) is not None:
            events.append(("E", m.group(3).decode()))
        else:
            events.append(("T", m.group(4).decode()))
        pos = m.end()
    return merge_text(events)


def documents():
    docs = [b'<?xml version="1.0"?>\n<spurt a="1" b=\'two words\'><w/>caf\xc3\xa9</spurt>\n']
    docs += [Gen(seed).document() for seed in range(40)]
    gen = Gen(99)
    big = b"<spurt>"
    while len(big) < 5000:  # longer than the tokenizer's 1024-byte look-ahead
        big += gen.element(1).encode("utf-8")
    return docs + [big + b"</spurt>"]


DOCS = documents()


@pytest.mark.parametrize("doc", DOCS, ids=[str(i) for i in range(len(DOCS))])
def test_pieces_print_what_the_whole_file_prints(tmp_path, capfdbinary, doc):
    path = tmp_path / "doc.xml"
    path.write_bytes(doc)
    whole, result = run_driver(capfdbinary, path, len(doc) + 1)
    assert result == 1
    assert whole.startswith(b"TAGOPEN:") or whole.startswith(b"DATA[")
    for chunk in sorted({1, 2, 7, 100, 1023, 1024, 1025, len(doc) - 1, len(doc)}):
        if chunk < 1:
            continue
        got, _ = run_driver(capfdbinary, path, chunk)
        assert got == whole, chunk
    if b"<![CDATA[" not in doc:  # CDATA text comes in one piece and may hold "]"
        assert inside_root(printed_events(whole)) == expat_events(doc)


def test_the_driver_prints_its_lines(tmp_path, capfdbinary):
    path = tmp_path / "one.xml"
    path.write_bytes("<a x='1' y=\"é\">t <b/></a>".encode("utf-8"))
    out, _ = run_driver(capfdbinary, path, 3)
    assert out.decode("utf-8") == ("TAGOPEN:a\nKEY:x\nVAL:'1'\nKEY:y\nVAL:'é'\n"
                                   "DATA[t]\nDATA[ ]\nTAGOPEN:b\nTAGCLOSE:b\nTAGCLOSE:a\n")


def test_a_missing_file_is_reported(tmp_path, capfdbinary):
    path = tmp_path / "absent.xml"
    out, result = run_driver(capfdbinary, path, 16)
    assert result == 0
    assert out == b"Can't find input file exiting : " + str(path).encode() + b"\n"
