#!/usr/bin/env bash
# Makes what scripts/say.sh speaks with, doing only what is missing or out
# of date: the Debian packages, the library, the Python modules and the
# voice builder (Release, in $TESSALINE_SAY_BUILD, default build/say), and
# the corpus voice (BUILD/voice/raw.voice).  Messages go to standard error.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TESSALINE_SAY_BUILD:-$ROOT/build/say}"
PY=/usr/bin/python3
# Touched after each successful build: sources newer than it need ninja.
STAMP="$BUILD/.say-built"
SOURCES=("$ROOT/CMakeLists.txt" "$ROOT/cmake" "$ROOT/toolkit" "$ROOT/src" "$ROOT/pmod"
         "$ROOT/python" "$ROOT/tools" "$ROOT/third_party" "$BUILD/build.ninja")

exec >&2
bash "$ROOT/scripts/install-deps.sh"

if [ ! -f "$BUILD/build.ninja" ]; then
  cc=(); if command -v clang++ >/dev/null; then cc=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++); fi
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release "${cc[@]}"
fi
if [ ! -f "$STAMP" ] || [ -n "$(find "${SOURCES[@]}" -newer "$STAMP" -print -quit)" ]; then
  ninja -C "$BUILD" -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" tessaline tessaline_voicebuild \
    tessaline_pmod tessaline_py
  touch "$STAMP"
fi

# The corpus is made once; the voice again whenever the builder (or the
# library it links) is newer than it.
VOICE="$BUILD/voice"
if [ ! -f "$VOICE/raw.voice" ] || [ "$BUILD/tessaline_voicebuild" -nt "$VOICE/raw.voice" ]; then
  "$PY" "$ROOT/tools/voicebuild/build_voice.py" "$VOICE" --variants raw \
    --builder "$BUILD/tessaline_voicebuild"
fi
