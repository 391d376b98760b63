#!/usr/bin/python3
"""The program behind scripts/say.sh: speaks text with the project's corpus
voice into a WAVE file and its ".lab" (phones), ".wrd" (words) and ".mrk"
(marks) transcription files.

The options are checked first; then scripts/say_prepare.sh installs,
builds and makes the voice where needed, the text becomes one utterance
per phrase (say_words) and the utterances are synthesized through the
Python modules into one audio buffer.  The files are written only when
all of it succeeded, and appear together or not at all."""
import argparse
import math
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PROG = "say.sh"
RATE = 16000  # samples per second of the audio buffer

# option: ("sig" attribute, lowest, highest, what it does).  The ranges are
# those the engine applies: its request step limits tempo and F0
# multipliers to [0.3, 3] and gains to [0.000001, 10].
OPTIONS = {
    "pitch": ("f0", 0.3, 3.0, "multiplies the voice's F0: 1.2 is higher, 0.8 lower"),
    "rate": ("rate", 0.3, 3.0, "multiplies the tempo: 0.8 is slower (1.25 times as long), "
                               "2 twice as fast"),
    "volume": ("amplitude", 0.000001, 10.0,
               "the gain: below 1 it scales the samples; above 1 it raises quiet parts "
               "most and stops at nine tenths of full scale (see the README)"),
}


class Failure(Exception):
    """A failure reported as one line, with the exit status it gives."""

    def __init__(self, message, status=1):
        super().__init__(message)
        self.status = status


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise Failure(f"{message} (see {PROG} --help)", 2)


def parser():
    ap = _Parser(prog=PROG, formatter_class=argparse.RawDescriptionHelpFormatter,
                 description="Speaks TEXT with the project's corpus voice into OUT.wav; "
                             "OUT.lab, OUT.wrd and OUT.mrk receive the phones, words and "
                             "marks with their times.",
                 epilog="A TEXT that begins with \"-\" goes after \"--\": "
                        f"{PROG} -- \"-5 degrees\" out.wav\n"
                        "Values within 1 % of 1 leave the speech unchanged.")
    ap.add_argument("text", metavar="TEXT", help="what to say; numbers, accented letters and "
                    "abbreviations are read as words")
    ap.add_argument("out", metavar="OUT.wav", help="the WAVE file to write (16 kHz mono)")
    for name, (_, lo, hi, what) in OPTIONS.items():
        ap.add_argument(f"--{name}", metavar="X", default="1",
                        help=f"{what}; from {_shown(lo)} to {_shown(hi)}, default 1")
    return ap


def _shown(x):
    """x written out in decimals ("0.000001", "3")."""
    return f"{x:f}".rstrip("0").rstrip(".")


def _arguments(argv):
    """argv with each option's value joined to it ("--rate=-inf"), so that
    a value beginning with "-" is refused by its range, not taken for an
    option; an unknown option is refused here, before argparse would ask
    for the arguments it then misses.  As for argparse, "-5" and a text
    with a blank are no options."""
    out, argv = [], list(argv)
    while argv:
        arg = argv.pop(0)
        if arg == "--":
            return out + [arg] + argv
        name = arg[2:].partition("=")[0] if arg.startswith("--") else None
        if name in OPTIONS:
            if "=" not in arg and argv:
                arg = f"{arg}={argv.pop(0)}"
        elif re.match(r"-[^\d. ][^ ]*$", arg) and arg not in ("-h", "--help"):
            raise Failure(f"unknown option {arg} (a TEXT that begins with \"-\" goes "
                          "after \"--\")", 2)
        out.append(arg)
    return out


def checked_options(args):
    """The "sig" attributes of the options given, each checked against the
    range the engine applies."""
    sig = {}
    for name, (attr, lo, hi, _) in OPTIONS.items():
        text = getattr(args, name)
        try:
            value = float(text)
        except ValueError:
            value = math.nan
        if not (math.isfinite(value) and lo <= value <= hi):
            raise Failure(f"--{name} must be a number from {_shown(lo)} to {_shown(hi)}, "
                          f"not {text!r}", 2)
        if value != 1.0:
            sig[attr] = value
    return sig


def checked_output(path):
    """The output path, refused when it cannot be written as asked."""
    if not path.endswith(".wav"):
        raise Failure(f"the output file must end in .wav: {path}", 2)
    if os.path.isdir(path):
        raise Failure(f"the output is a folder: {path}", 2)
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise Failure(f"no folder {folder} for the output", 2)
    return path


def prepare():
    """Installs, builds and makes the voice where needed; the path of the
    voice to speak with."""
    build = os.environ.get("TESSALINE_SAY_BUILD", os.path.join(ROOT, "build", "say"))
    env = dict(os.environ, TESSALINE_SAY_BUILD=build)
    if subprocess.run(["bash", os.path.join(HERE, "say_prepare.sh")], env=env,
                      stdout=sys.stderr).returncode != 0:
        raise Failure("installing or building failed (messages above)")
    sys.path.insert(0, os.path.join(build, "python"))
    return os.environ.get("TESSALINE_SAY_VOICE") or os.path.join(build, "voice", "raw.voice")


def one_line(text):
    return "; ".join(line.strip() for line in text.splitlines() if line.strip())


def synthesize(voice_path, utterances):
    """An audio buffer holding every utterance (XML) spoken in turn."""
    import _tessaline_pmod
    import tessaline
    try:
        with open(voice_path, "rb") as f:
            image = f.read()
    except OSError as e:
        raise Failure(f"cannot read the voice {voice_path}: {e.strerror}")
    voice = tessaline.KLMR_voice_new_const(image)
    if voice is None or tessaline.KLMR_voice_error(voice):
        raise Failure(f"the voice {voice_path} did not load")
    lxsrch = tessaline.KLMR_lexicon_search_new()
    ltssrch = tessaline.KLMR_lts_search_new(0)
    abuf = tessaline.KLMR_abuf_new(RATE)
    for xml in utterances:
        spurt = tessaline.KLMR_spurt_new(voice)
        if _tessaline_pmod.KLMRPMOD_spurt_synth(xml, spurt, lxsrch, ltssrch, abuf) != 0:
            raise Failure("synthesis failed: " + one_line(tessaline.KLMR_spurt_error(spurt)))
    if tessaline.KLMR_abuf_wav_sz(abuf) <= 0:
        raise Failure("synthesis gave no audio")
    return tessaline, abuf


def write(tessaline, abuf, out):
    """Writes out and its transcription files beside it in a private folder,
    then moves them into place; on any failure none of them is left."""
    stem = os.path.basename(out)[:-4]
    folder = os.path.dirname(os.path.abspath(out))
    try:
        tmp = tempfile.mkdtemp(prefix=".say-", dir=folder)
    except OSError as e:
        raise Failure(f"cannot write into {folder}: {e.strerror}")
    moved = []
    try:
        wav = os.path.join(tmp, stem + ".wav")
        if not tessaline.KLMR_riff_save_trans(abuf, wav) or \
                os.path.getsize(wav) != 44 + 2 * tessaline.KLMR_abuf_wav_sz(abuf):
            raise Failure(f"could not write {out}")
        # The WAVE file last: once it is there, its transcription is too.
        for ext in (".lab", ".wrd", ".mrk", ".wav"):
            target = out[:-4] + ext
            try:
                os.replace(os.path.join(tmp, stem + ext), target)
            except OSError as e:
                raise Failure(f"could not write {target}: {e.strerror}")
            moved.append(target)
    except Failure:
        for path in moved:
            os.unlink(path)
        raise
    finally:
        for name in os.listdir(tmp):
            os.unlink(os.path.join(tmp, name))
        os.rmdir(tmp)


def main(argv=None):
    args = parser().parse_args(_arguments(sys.argv[1:] if argv is None else argv))
    sig = checked_options(args)
    out = checked_output(args.out)
    voice = prepare()
    import say_words
    groups = say_words.phrases(args.text)
    if not groups:
        raise Failure("no words in the text", 2)
    tessaline, abuf = synthesize(voice, [say_words.utterance_xml(words, pause, sig)
                                         for words, pause in groups])
    write(tessaline, abuf, out)
    print(f"{PROG}: {out} ({tessaline.KLMR_abuf_wav_sz(abuf) / RATE:.2f} s)")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as e:
        print(f"{PROG}: {e}", file=sys.stderr)
        sys.exit(e.status)
