#!/usr/bin/env bash
# Installs every Debian package that the build and the tests need.
# Idempotent: packages already present are left alone, and the package
# lists are refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpcre2-dev
  libspeex-dev libopus-dev
  libsoundtouch-dev libfftw3-dev
  libsndfile1-dev sox
  swig python3 python3-dev python3-pytest python3-numpy python3-scipy
  dpkg-dev xz-utils ca-certificates
  festival festlex-cmu festvox-us-slt-hts wamerican praat
  flite espeak-ng time pocketsphinx pocketsphinx-en-us
  python3-num2words python3-unidecode
)

# One query for all packages; an unknown name only makes it fail.
installed=" "
while read -r status name; do
  if [ "$status" = ii ]; then installed+="$name "; fi
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  if [[ "$installed" != *" $p "* ]]; then missing+=("$p"); fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
