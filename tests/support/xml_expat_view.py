"""Reads annotated utterance XML files with expat and prints, per file, what
a real XML parser sees, in the form the XML writer tests compare with the
engine's own reading:

  FILE <path>
  WORD <text> <TAB> <element>{<name>=<value>,...}/...   (the open sig, usel
                                                        and lex elements)
  ... every word in order, then
  MARK <name>                                           (in document order)
  PRE <sum of the break times before the first word, 3 decimals>
  POST <sum of the break times after it>
  END

Exits with status 1 (and a message) when a file is not well-formed."""
import sys
import xml.parsers.expat

KEPT = ("sig", "usel", "lex")


def view(path):
    out = ["FILE " + path]
    marks = []
    pauses = [0.0, 0.0]
    words = [0]
    stack = []
    text = []

    def start(name, attrs):
        if name == "mark" and "name" in attrs:
            marks.append("MARK " + attrs["name"])
        elif name == "break":
            pauses[1 if words[0] else 0] += float(attrs.get("time", "0"))
        stack.append((name, attrs))
        if name == "lex":
            text.clear()

    def end(name):
        top, _ = stack.pop()
        if top == "lex":
            opened = [n + "{" + ",".join(k + "=" + v for k, v in a.items()) + "}"
                      for n, a in stack + [(top, _)] if n in KEPT]
            out.append("WORD " + "".join(text) + "\t" + "/".join(opened))
            words[0] += 1

    def chars(data):
        if stack and stack[-1][0] == "lex":
            text.append(data)

    p = xml.parsers.expat.ParserCreate()
    p.ordered_attributes = False
    p.StartElementHandler = start
    p.EndElementHandler = end
    p.CharacterDataHandler = chars
    with open(path, "rb") as f:
        p.ParseFile(f)
    out += marks
    out.append("PRE %.3f" % pauses[0])
    out.append("POST %.3f" % pauses[1])
    out.append("END")
    return out


def main():
    lines = []
    for path in sys.argv[1:]:
        try:
            lines += view(path)
        except xml.parsers.expat.ExpatError as e:
            print("NOT WELL-FORMED %s: %s" % (path, e))
            return 1
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
