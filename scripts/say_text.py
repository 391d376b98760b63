#!/usr/bin/python3
"""Speaks text with a voice file into a WAVE file with its ".lab" (phones)
and ".wrd" (words) transcription files.

    say_text.py VOICE "TEXT" OUT.wav [--pitch X] [--rate Y] [--volume Z]

Each sentence becomes one utterance: words lower-cased, punctuation
dropped, the sentence end a break; --pitch, --rate and --volume become the
"f0", "rate" and "amplitude" attributes of a "sig" element around the
words (F0, tempo and amplitude multipliers)."""
import argparse
import re
import sys

import _tessaline_pmod
import tessaline

SENTENCE_PAUSE = 0.3  # seconds of break after each sentence


def sentences(text):
    """Lists of lower-case words, one list per sentence."""
    out = []
    for part in re.split(r"[.!?;:]+(?:\s+|$)", text):
        words = re.findall(r"[a-z0-9']+", part.lower().replace("\u2019", "'"))
        words = [w.strip("'") for w in words if w.strip("'")]
        if words:
            out.append(words)
    return out


def utterance_xml(words, pitch=None, rate=None, volume=None):
    """The utterance XML of one sentence."""
    attrs = []
    if pitch is not None:
        attrs.append(f'f0="{pitch:g}"')
    if rate is not None:
        attrs.append(f'rate="{rate:g}"')
    if volume is not None:
        attrs.append(f'amplitude="{volume:g}"')
    body = " ".join(words)
    if attrs:
        body = f"<sig {' '.join(attrs)}>{body}</sig>"
    return f'<spurt >{body}<break time="{SENTENCE_PAUSE:g}"/></spurt>'


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("voice")
    ap.add_argument("text")
    ap.add_argument("out")
    ap.add_argument("--pitch", type=float)
    ap.add_argument("--rate", type=float)
    ap.add_argument("--volume", type=float)
    args = ap.parse_args(argv)
    if not args.out.endswith(".wav"):
        raise SystemExit("say: the output file must end in .wav")
    for name in ("pitch", "rate", "volume"):
        v = getattr(args, name)
        if v is not None and not v > 0:
            raise SystemExit(f"say: --{name} must be a positive number")
    with open(args.voice, "rb") as f:
        voice = tessaline.KLMR_voice_new_const(f.read())
    if voice is None or tessaline.KLMR_voice_error(voice):
        raise SystemExit(f"say: the voice {args.voice} did not load")
    groups = sentences(args.text)
    if not groups:
        raise SystemExit("say: no words in the text")
    lxsrch = tessaline.KLMR_lexicon_search_new()
    ltssrch = tessaline.KLMR_lts_search_new(0)
    abuf = tessaline.KLMR_abuf_new(16000)
    for words in groups:
        spurt = tessaline.KLMR_spurt_new(voice)
        xml = utterance_xml(words, args.pitch, args.rate, args.volume)
        if _tessaline_pmod.KLMRPMOD_spurt_synth(xml, spurt, lxsrch, ltssrch, abuf) != 0:
            raise SystemExit("say: synthesis failed:\n" + tessaline.KLMR_spurt_error(spurt))
    if not tessaline.KLMR_riff_save_trans(abuf, args.out):
        raise SystemExit(f"say: could not write {args.out}")
    print(f"say: {args.out} ({tessaline.KLMR_abuf_wav_sz(abuf) / 16000:.2f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
