#!/bin/sh
# Makes the Wine prefix PREFIX at its first use in a test run and starts its persistent
# server, its services and HOLDDESKTOP (holddesktop.exe) in it, all away from the caller's
# pipes (see start_wine in tools/common.sh); tests that start together make it once, under a
# lock. Nothing when it is ready. WINELOADER and WINEARCH come from wine-run.
# Usage: freshprefix.sh PREFIX HOLDDESKTOP
set -eu
prefix=$1 hold=$2
server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=/usr/lib/wine/wineserver32
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock -w 120 9
[ -f "$prefix/ready" ] && exit 0
export WINEPREFIX="$prefix"
# Nothing that stays may keep the lock or the caller's output.
"$WINELOADER" wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
"$WINELOADER" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 9>&- || true
"$server" -w </dev/null >/dev/null 2>&1 9>&- || true
"$server" -p </dev/null >/dev/null 2>&1 9>&- || true
"$WINELOADER" cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
"$WINELOADER" "$hold" </dev/null >"$prefix.desktop" 2>/dev/null 9>&- &
for _ in $(seq 300); do grep -q ready "$prefix.desktop" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$prefix.desktop" || { echo "freshprefix: the desktop of $prefix is not held" >&2; exit 1; }
touch "$prefix/ready"
