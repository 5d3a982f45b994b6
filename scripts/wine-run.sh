#!/usr/bin/env bash
# Runs a Win32 program under 32-bit Wine the way the tests need it:
# ANSI code page 950 (zh_TW), a private prefix, no debug noise, no
# prompts, and a bounded run time so a stuck program fails instead of
# hanging.  Used as CMake's cross-compiling emulator and by test scripts.
#
#   UPDATEKIT_WINEPREFIX   prefix to use (created on first use);
#                          default: a per-user prefix under ~/.cache
#   UPDATEKIT_TZ           time zone of the run (default Asia/Taipei)
#   UPDATEKIT_WINE_TIMEOUT seconds before the program is killed (default 600)
set -u
export WINEPREFIX="${UPDATEKIT_WINEPREFIX:-${HOME:-/tmp}/.cache/updatekit-wine}"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=zh_TW.UTF-8
export LANG=zh_TW.UTF-8
# A time zone away from UTC, so a missing local-time conversion of a file
# stamp shows up as an 8-hour error instead of passing unnoticed.
export TZ="${UPDATEKIT_TZ:-Asia/Taipei}"

mkdir -p "$(dirname "$WINEPREFIX")"
# Several tests may start at once: one of them creates the prefix.
(
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        timeout 300 wineboot -i >/dev/null 2>&1 || true
        timeout 120 wineserver -w >/dev/null 2>&1 || true
    fi
) 9>"$WINEPREFIX.lock"

exec timeout --kill-after=10 "${UPDATEKIT_WINE_TIMEOUT:-600}" wine "$@"
