"""The text step of say.sh: turns text into phrases of spoken words, each
followed by a break, and a phrase into utterance XML.

Letters with accents are transliterated to ASCII first ("cafe"); numbers
become words (say_numbers); titles such as "Dr." become words ("doctor")
and dotted initials ("U.S.") are read letter by letter, and neither ends a
sentence.  A sentence end (".", "!", "?") and a blank line between
paragraphs give a sentence-length break, a comma, semicolon or colon
before a blank a short one.  The engine pauses only at the end of an
utterance, so every phrase becomes one utterance."""
import re

import say_numbers

SHORT_PAUSE = 0.15  # seconds of break after a comma, semicolon or colon
SENTENCE_PAUSE = 0.3  # after a sentence and after a paragraph

# Abbreviations that do not end a sentence, and what is said for them.
ABBREVIATIONS = {
    "dr": ["doctor"], "mr": ["mister"], "mrs": ["missus"], "ms": ["ms"],
    "st": ["saint"], "jr": ["junior"], "vs": ["versus"], "etc": ["et", "cetera"],
}

# Letters read by their name whose first lexicon entry is another word
# ("a" is the article there).
LETTER_PHONES = {"a": "ey1"}

_INT = r"(?:[0-9]{1,3}(?:,[0-9]{3})+|[0-9]+)"
_TOKEN = re.compile(rf"""
    (?P<currency>[{''.join(say_numbers.CURRENCIES)}])(?P<amount>{_INT}(?:\.[0-9]+)?)
  | (?P<percent>{_INT}(?:\.[0-9]+)?\ ?%)
  | (?P<ordinal>{_INT}(?:st|nd|rd|th))(?![a-z])
  | (?P<number>{_INT}(?:\.[0-9]+)?)
  | (?<![a-z'])(?P<abbrev>{'|'.join(sorted(ABBREVIATIONS, key=len, reverse=True))})\.
  | (?<![a-z'])(?P<initials>[a-z](?:\.[a-z])+)\.?(?![a-z])
  | (?P<word>[a-z]+(?:'[a-z]+)*)
  | (?P<end>[.!?]+)(?=[\s"')\]]|$)
  | (?P<short>[,;:])(?=\s|$)
""", re.IGNORECASE | re.VERBOSE)
_PARAGRAPH = re.compile(r"\n[^\S\n]*\n\s*")


class Spelled(str):
    """A letter read by its name."""


def transliterate(text):
    """text in ASCII ("Zürich" becomes "Zurich"), keeping the currency
    signs that the number step reads."""
    if text.isascii():
        return text
    from unidecode import unidecode
    keep = say_numbers.CURRENCIES
    return "".join(c if c.isascii() or c in keep else unidecode(c) for c in text)


def _spoken(m):
    """The words said for one token, or None for a break."""
    kind = m.lastgroup
    text = m.group(kind)
    if kind == "amount":
        return say_numbers.currency(m.group("currency"), text)
    if kind == "percent":
        return say_numbers.percent(text)
    if kind == "ordinal":
        return say_numbers.ordinal(text)
    if kind == "number":
        return say_numbers.year(text) if say_numbers.is_year(text) else say_numbers.number(text)
    if kind == "abbrev":
        return list(ABBREVIATIONS[text.lower()])
    if kind == "initials":
        return [Spelled(c) for c in text.lower() if c != "."]
    if kind == "word":
        return [text.lower()]
    return None


def phrases(text):
    """[(words, pause seconds)], one entry per phrase of the text."""
    out = []
    for paragraph in _PARAGRAPH.split(transliterate(text)):
        words = []
        ended = len(out)  # phrases before this paragraph keep their break
        for m in _TOKEN.finditer(paragraph):
            spoken = _spoken(m)
            if spoken is not None:
                words += spoken
                continue
            pause = SENTENCE_PAUSE if m.lastgroup == "end" else SHORT_PAUSE
            if words:
                out.append((words, pause))
                words = []
            elif len(out) > ended:
                # A break right after a break: the longer one counts.
                out[-1] = (out[-1][0], max(out[-1][1], pause))
        if words:
            out.append((words, SENTENCE_PAUSE))
        elif len(out) > ended:
            out[-1] = (out[-1][0], max(out[-1][1], SENTENCE_PAUSE))
    return out


def _word_xml(word):
    phones = LETTER_PHONES.get(word) if isinstance(word, Spelled) else None
    return f'<lex phonemes="{phones}">{word}</lex>' if phones else word


def utterance_xml(words, pause, sig=None):
    """The utterance XML of one phrase; sig maps "sig" attributes (such as
    "f0", "rate", "amplitude") to their values."""
    body = " ".join(_word_xml(w) for w in words)
    if sig:
        attrs = " ".join(f'{name}="{value:g}"' for name, value in sig.items())
        body = f"<sig {attrs}>{body}</sig>"
    return f'<spurt >{body}<break time="{pause:g}"/></spurt>'
