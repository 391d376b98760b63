#!/usr/bin/env bash
# Speaks text into a WAVE file with the project's own voice:
#   scripts/say.sh "TEXT" OUT.wav [--pitch X] [--rate Y] [--volume Z]
# (scripts/say.sh --help explains the options, their ranges and defaults).
# The options are checked first; then the Debian packages, the build
# (Release, in build/say or $TESSALINE_SAY_BUILD) and the corpus voice are
# made where missing or out of date (scripts/say_prepare.sh), and the text
# is synthesized through the Python modules (scripts/say_text.py).  OUT.lab,
# OUT.wrd and OUT.mrk receive the phone, word and mark transcription.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PY=/usr/bin/python3

# The interpreter that checks the options comes with the packages.
if [ ! -x "$PY" ]; then bash "$ROOT/scripts/install-deps.sh" >&2; fi
exec "$PY" "$ROOT/scripts/say_text.py" "$@"
