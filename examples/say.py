#!/usr/bin/python3
"""Synthesizes one sentence with a Tessaline voice file and writes it as a
WAVE file with its transcription (".lab" phones, ".wrd" words, ".mrk"
marks beside it).

    say.py [--voice FILE] [--out PATH.wav] [--sig ATTRS] [--xml] [TEXT]

TEXT is plain words (default: a sentence of the shared test voice) or,
with --xml, utterance XML.  --sig wraps the words in a "sig" element with
the given attributes, for instance --sig 'duration="2.5"' or
--sig 'f0="1.2" amplitude="0.8"', to change the prosody.  The voice
defaults to $TESSALINE_TEST_VOICE, else test_voices/raw.voice in the
current folder (the shared test voice, as the build's test tool
"tess_write_test_voices test_voices" writes it).  Prints the result, the sample count and the
utterance's error log."""
import argparse
import os
import sys
from xml.sax.saxutils import escape

import _tessaline_pmod
import tessaline

DEFAULT_TEXT = "hola vera, lon mano zeno wiru."


def utterance_xml(text, sig=None, is_xml=False):
    """The utterance XML for text, optionally inside a "sig" element."""
    if is_xml:
        return text
    body = escape(text)
    if sig:
        body = f"<sig {sig}>{body}</sig>"
    return f"<spurt >{body}</spurt>"


def load_voice(path):
    with open(path, "rb") as f:
        voice = tessaline.KLMR_voice_new_const(f.read())
    if voice is None:
        raise SystemExit(f"say.py: no memory for the voice {path}")
    errors = tessaline.KLMR_voice_error(voice)
    if errors:
        raise SystemExit(f"say.py: the voice {path} did not load:\n{errors}")
    return voice


def say(voice, xml, out):
    """Synthesizes xml with prosody modification into out (a ".wav" path)."""
    spurt = tessaline.KLMR_spurt_new(voice)
    lxsrch = tessaline.KLMR_lexicon_search_new()
    ltssrch = tessaline.KLMR_lts_search_new(0)
    abuf = tessaline.KLMR_abuf_new(16000)
    result = _tessaline_pmod.KLMRPMOD_spurt_synth(xml, spurt, lxsrch, ltssrch, abuf)
    if not tessaline.KLMR_riff_save_trans(abuf, out):
        raise SystemExit(f"say.py: could not write {out}")
    return result, tessaline.KLMR_abuf_wav_sz(abuf), tessaline.KLMR_spurt_error(spurt)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("text", nargs="?", default=DEFAULT_TEXT)
    p.add_argument("--voice", default=os.environ.get("TESSALINE_TEST_VOICE",
                                                     os.path.join("test_voices", "raw.voice")))
    p.add_argument("--out", default="say.wav")
    p.add_argument("--sig", default=None, help='attributes of a "sig" element around the words')
    p.add_argument("--xml", action="store_true", help="TEXT is utterance XML")
    args = p.parse_args(argv)
    if not args.out.endswith(".wav"):
        raise SystemExit("say.py: --out must end in .wav")
    if not os.path.exists(args.voice):
        raise SystemExit(f"say.py: no voice file {args.voice} (give one with --voice)")
    voice = load_voice(args.voice)
    result, samples, errors = say(voice, utterance_xml(args.text, args.sig, args.xml), args.out)
    print(f"result {result} samples {samples} file {args.out}")
    if errors:
        print(errors, end="")
    return 0 if result == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
