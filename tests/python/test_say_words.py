"""The text step of scripts/say.sh (scripts/say_words.py): which words each
phrase of a text says and which break follows it, and the utterance XML of
a phrase, read back with Python's XML parser.  CASES also serve the end-to-
end test in test_say.py, which checks that the ".wrd" file lists these
words."""
import os
import sys
import xml.etree.ElementTree as ET

import pytest

ROOT = os.environ.get("TESSALINE_SOURCE_DIR",
                      os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import say_words  # noqa: E402

S = say_words.SHORT_PAUSE
P = say_words.SENTENCE_PAUSE

# (what, text, [(words of a phrase, break after it)])
CASES = [
    ("cardinals", "I have 3 cats and 25 dogs.",
     [("i have three cats and twenty five dogs", P)]),
    ("zero and hundreds", "0 or 105 or 1000000",
     [("zero or one hundred and five or one million", P)]),
    ("decimals", "It is 3.5 or 0.25 long.",
     [("it is three point five or zero point two five long", P)]),
    ("thousands separators", "About 4,500 or 1,234,567 people.",
     [("about four thousand five hundred or one million two hundred and thirty four "
       "thousand five hundred and sixty seven people", P)]),
    ("ordinals", "The 21st, 2nd and 3rd and 100th.",
     [("the twenty first", S), ("second and third and one hundredth", P)]),
    ("years", "In 1984 and 1100 and 2099; 2005.",
     [("in nineteen eighty four and eleven hundred and twenty ninety nine", S),
      ("two thousand and five", P)]),
    ("not years", "1099 and 2100 and 1,984 and 1984.5",
     [("one thousand and ninety nine and two thousand one hundred and one thousand "
       "nine hundred and eighty four and one thousand nine hundred and eighty four "
       "point five", P)]),
    ("currency", "It costs $3.50, $1 or $0.99.",
     [("it costs three dollars fifty cents", S), ("one dollar or ninety nine cents", P)]),
    ("other currencies", "\u20ac2 and \u00a31.01 and $4,000.",
     [("two euros and one pound one penny and four thousand dollars", P)]),
    ("percent", "Up 12% or 3.5 %.",
     [("up twelve percent or three point five percent", P)]),
    ("leading zeros and long numbers", "Agent 007 has 1234567890123456.",
     [("agent zero zero seven has one two three four five six seven eight nine zero "
       "one two three four five six", P)]),
    ("accents", "Caf\u00e9 na\u00efve Z\u00fcrich, \u00e0 la cr\u00e8me.",
     [("cafe naive zurich", S), ("a la creme", P)]),
    ("titles", "Dr. Smith, Mr. and Mrs. Jones, Ms. Lee, St. Paul and Jr. Brown.",
     [("doctor smith", S), ("mister and missus jones", S), ("ms lee", S),
      ("saint paul and junior brown", P)]),
    ("abbreviations", "Cats vs. dogs, etc. and so on.",
     [("cats versus dogs", S), ("et cetera and so on", P)]),
    ("dotted initials", "The U.S. at 5 p.m., e.g. now, i.e. here at 9 a.m. today.",
     [("the u s at five p m", S), ("e g now", S), ("i e here at nine a m today", P)]),
    ("sentence ends", "Stop! Why? Go... now.",
     [("stop", P), ("why", P), ("go", P), ("now", P)]),
    ("commas", "Red, green, and blue",
     [("red", S), ("green", S), ("and blue", P)]),
    ("semicolons and colons", "First; second: third.",
     [("first", S), ("second", S), ("third", P)]),
    ("separators inside words", "At 10:30 visit example.com,now",
     [("at ten thirty visit example com now", P)]),
    ("paragraphs", "Chapter one\n\nIt was dark, cold\n \nThe end",
     [("chapter one", P), ("it was dark", S), ("cold", P), ("the end", P)]),
    ("a line break is no paragraph", "One line\nand the next",
     [("one line and the next", P)]),
    ("breaks in a row", "Wait , ; what?! ",
     [("wait", S), ("what", P)]),
    ("apostrophes and hyphens", "Don't \u2018quote\u2019 twenty-one.",
     [("don't quote twenty one", P)]),
]


@pytest.mark.parametrize("what,text,expected", CASES, ids=[c[0] for c in CASES])
def test_phrases_say_the_expected_words(what, text, expected):
    got = [(" ".join(words), pause) for words, pause in say_words.phrases(text)]
    assert got == expected


@pytest.mark.parametrize("text", ["", "   ", "!!! ...", "\n\n,\n\n", "\u2603 \u2014"])
def test_a_text_without_words_has_no_phrases(text):
    assert say_words.phrases(text) == []


def test_the_utterance_xml_holds_the_words_the_break_and_the_options():
    (words, pause), = say_words.phrases("At 5 a.m. sharp")
    root = ET.fromstring(say_words.utterance_xml(words, pause, {"f0": 1.2, "rate": 0.8}))
    assert root.tag == "spurt"
    sig, brk = list(root)
    assert (sig.tag, sig.attrib) == ("sig", {"f0": "1.2", "rate": "0.8"})
    assert (brk.tag, brk.attrib) == ("break", {"time": "0.3"})
    assert " ".join("".join(sig.itertext()).split()) == "at five a m sharp"
    # The spelled letter "a" is said by its name, not as the article.
    lex, = sig
    assert (lex.tag, lex.attrib, lex.text) == ("lex", {"phonemes": "ey1"}, "a")
    # The engine finds the root only by "<spurt " with a blank.
    assert say_words.utterance_xml(["hi"], S).startswith("<spurt >")


def test_the_utterance_xml_without_options_has_no_sig():
    root = ET.fromstring(say_words.utterance_xml(["a", "cat"], S))
    brk, = list(root)
    assert brk.attrib == {"time": "0.15"}
    assert root.text == "a cat"  # the article "a" keeps its lexicon entry
