#!/usr/bin/env bash
# Installs what the project needs to build and test, only what is missing,
# so running it again on a ready machine costs a few seconds.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi

# libzopfli-dev: updatekit's archive compressor; osslsigncode: its
# Authenticode signing (openssl makes the tests' certificates).
# fonts-wqy-microhei: a font with the Big5 characters, which the GUI tests
# map Wine's dialog fonts to for the README's legible screenshots.
# g++-multilib, lib32z1-dev, libdeflate0:i386: bench/inflate/run.sh builds
# the inflate comparison for i686 too, the stub's processor.
for p in cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev \
         g++-mingw-w64-i686 wine wine32:i386 xvfb xdotool xauth xdelta3 \
         zip unzip p7zip-full zopfli python3 time \
         clang libclang-rt-14-dev \
         libdivsufsort-dev libdeflate-dev libz-mingw-w64-dev \
         bsdiff libdeflate-tools zstd valgrind strace libarchive-tools \
         libzopfli-dev osslsigncode openssl \
         imagemagick fonts-wqy-microhei g++-multilib lib32z1-dev libdeflate0:i386; do
    have_pkg "$p" || need+=("$p")
done

if [ ${#need[@]} -gt 0 ]; then
    echo "setup: installing ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq || true
    apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# Wine takes its ANSI code page (950, Big5) from LC_ALL=zh_TW.UTF-8; the
# glibc locale itself keeps shells from warning about it.
if ! locale -a 2>/dev/null | grep -qi '^zh_TW\.utf-\?8$'; then
    have_pkg locales || apt-get install -y -qq locales >/dev/null
    grep -q '^zh_TW.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'zh_TW.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null 2>&1 || true
fi

# A ready Wine prefix for running the Win32 programs by hand (the test and
# demo scripts make private ones of their own).
"$(dirname "$0")/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 || true

echo "setup: toolchain ready"
