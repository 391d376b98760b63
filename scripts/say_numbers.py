"""English words for the numbers of a text: cardinals ("4,500", "3.5"),
ordinals ("21st"), years ("1984"), currency ("$3.50") and percent ("12%"),
through Debian's python3-num2words.  Each function returns a list of
lower-case words without hyphens or commas ("twenty five"), which is also
what the word transcription lists."""
import re

# Integers longer than this are read digit by digit: nobody says
# "one quadrillion ...", and num2words refuses very long numbers.
MAX_DIGITS = 15
# A four-digit number standing alone in this range is read as a year.
YEARS = range(1100, 2100)

DIGITS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]

# symbol: (unit, units, hundredth, hundredths)
CURRENCIES = {
    "$": ("dollar", "dollars", "cent", "cents"),
    "\u20ac": ("euro", "euros", "cent", "cents"),
    "\u00a3": ("pound", "pounds", "penny", "pence"),
}

_n2w = None


def _num2words(value, to="cardinal"):
    # Imported on first use: a text without digits does not pay for it.
    global _n2w
    if _n2w is None:
        from num2words import num2words
        _n2w = num2words
    return _n2w(value, lang="en", to=to)


def _words(phrase):
    return re.findall(r"[a-z]+", phrase.lower())


def digits(text):
    """Each digit of text as a word."""
    return [DIGITS[int(c)] for c in text if c.isdigit()]


def integer(text):
    """An integer written with or without thousands separators ("4,500")."""
    plain = text.replace(",", "")
    if len(plain) > MAX_DIGITS or (len(plain) > 1 and plain.startswith("0")):
        return digits(plain)
    return _words(_num2words(int(plain)))


def number(text):
    """A cardinal with an optional decimal part ("3.5": three point five)."""
    whole, _, fraction = text.partition(".")
    words = integer(whole)
    if fraction:
        words += ["point"] + digits(fraction)
    return words


def year(text):
    """A four-digit year: "1984" is nineteen eighty four."""
    return _words(_num2words(int(text), to="year"))


def ordinal(text):
    """An ordinal written with its suffix ("21st", "1,000th")."""
    plain = re.sub(r"[^0-9]", "", text)
    if len(plain) > MAX_DIGITS:
        return digits(plain) + [text[-2:].lower()]
    return _words(_num2words(int(plain), to="ordinal"))


def percent(text):
    """A number followed by a percent sign."""
    return number(text.rstrip("% ")) + ["percent"]


def currency(symbol, amount):
    """An amount of a currency: "$3.50" is three dollars fifty cents; with
    more than two decimals the amount is read as a decimal number."""
    unit, units, cent, cents = CURRENCIES[symbol]
    whole, _, fraction = amount.partition(".")
    if len(fraction) > 2:
        return number(amount) + [units]
    value = int(whole.replace(",", "") or "0")
    hundredths = int((fraction + "00")[:2]) if fraction else 0
    words = []
    if value or not hundredths:
        words = integer(whole or "0") + [unit if value == 1 else units]
    if hundredths:
        words += integer(str(hundredths)) + [cent if hundredths == 1 else cents]
    return words


def is_year(text):
    """A plain four-digit number read as a year."""
    return len(text) == 4 and text.isdigit() and int(text) in YEARS
