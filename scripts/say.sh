#!/usr/bin/env bash
# Speaks a sentence into a WAVE file with the project's own voice:
#   scripts/say.sh "TEXT" OUT.wav [--pitch X] [--rate Y] [--volume Z]
# Installs the Debian packages it needs, builds the library, the Python
# modules and the voice builder (Release, in build/say or $TESSALINE_SAY_BUILD),
# makes the speech corpus and the voice once (cached in BUILD/voice), then
# synthesizes through the Python modules.  OUT.lab and OUT.wrd receive the
# phone and word transcription.  --pitch multiplies F0, --rate the tempo
# (0.8 is slower: 1.25 times as long), --volume the amplitude.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TESSALINE_SAY_BUILD:-$ROOT/build/say}"
PY=/usr/bin/python3

if [ "$#" -lt 2 ]; then
  echo "usage: scripts/say.sh \"TEXT\" OUT.wav [--pitch X] [--rate Y] [--volume Z]" >&2
  exit 2
fi

bash "$ROOT/scripts/install-deps.sh"

if [ ! -f "$BUILD/build.ninja" ]; then
  cc=(); if command -v clang++ >/dev/null; then cc=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++); fi
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release "${cc[@]}" >&2
fi
ninja -C "$BUILD" -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" tessaline tessaline_voicebuild \
  tessaline_pmod tessaline_py >&2

# The corpus is made once; the voice again whenever the builder (or the
# library it links) is newer than it.
VOICE="$BUILD/voice"
if [ ! -f "$VOICE/raw.voice" ] || [ "$BUILD/tessaline_voicebuild" -nt "$VOICE/raw.voice" ]; then
  "$PY" "$ROOT/tools/voicebuild/build_voice.py" "$VOICE" --variants raw \
    --builder "$BUILD/tessaline_voicebuild" >&2
fi

PYTHONPATH="$BUILD/python${PYTHONPATH:+:$PYTHONPATH}" \
  "$PY" "$ROOT/scripts/say_text.py" "${TESSALINE_SAY_VOICE:-$VOICE/raw.voice}" "$@"
