# Shared by tools/run.sh and tools/test.sh: packages, target choice, configure and build.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=${JOBS:-$(nproc)}

# Debian packages the build and the tests need.
PACKAGES=(cmake ninja-build googletest mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
          g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
          wine wine32:i386 wine64 xvfb xauth x11-utils python3 xdotool imagemagick iproute2 xclip
          dpkg-dev xz-utils unzip liblnk-utils)

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}" "$@"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "== installing: ${missing[*]}"
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The product is 32-bit; where this kernel cannot run 32-bit processes (no IA-32 emulation),
# Wine's 32-bit loader cannot start, and the same sources are built and run as 64-bit.
choose_arch() {
    if [ -n "${VORLITHANE_ARCH:-}" ]; then ARCH=$VORLITHANE_ARCH
    elif /usr/lib/wine/wine --version >/dev/null 2>&1; then ARCH=i686
    else ARCH=x86_64
    fi
    BUILD=${BUILD_DIR:-$ROOT/build/$ARCH}
    WINESERVER=/usr/lib/wine/wineserver64
    [ -x "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver32
}

configure_and_build() {
    fetch_minizip
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-$ARCH.cmake" >/dev/null
    cmake --build "$BUILD" -j "$JOBS" "$@"
}

# setup's ZIP reader: Debian's source package "minizip" (zlib's contrib/minizip with Debian's
# security patches), unpacked once into $BUILD/minizip/src. The machine's package sources stay
# as they are: apt-get gets a private deb-src list and lists folder under $BUILD/minizip, made
# from the machine's own entries.
fetch_minizip() {
    local dir="$BUILD/minizip" f
    [ -f "$dir/src/unzip.c" ] && return 0
    echo "== fetching the minizip source package"
    rm -rf "$dir"
    mkdir -p "$dir/apt/sources.list.d" "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/get"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        if [ -f "$f" ]; then sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"; fi
    done >"$dir/apt/sources.list.d/machine.list"
    for f in /etc/apt/sources.list.d/*.sources; do
        if [ -f "$f" ]; then sed 's/^Types:.*/Types: deb-src/' "$f" >"$dir/apt/sources.list.d/${f##*/}"; fi
    done
    local opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$dir/apt/sources.list.d"
                -o Dir::State::Lists="$dir/apt/lists" -o Dir::Cache="$dir/apt/cache")
    # An entry without sources (a third party's) only warns; the source fetch below decides.
    apt-get "${opts[@]}" update -qq >/dev/null 2>&1 || true
    (cd "$dir/get" && apt-get "${opts[@]}" source --download-only -qq minizip) >/dev/null 2>&1 ||
        { echo "== FAILED: apt-get source minizip" >&2; return 1; }
    dpkg-source -x "$dir"/get/minizip_*.dsc "$dir/unpack" >/dev/null 2>&1 ||
        { echo "== FAILED: unpacking minizip" >&2; return 1; }
    mv "$dir/unpack" "$dir/src"
}

# A private prefix inside the build tree, made once.
make_prefix() {
    if [ ! -f "$BUILD/wineprefix/system.reg" ]; then
        echo "== making the Wine prefix"
        "$BUILD/wine-run" wineboot -i </dev/null >/dev/null 2>&1 || true
        # No crash dialog: an unattended run never waits on a box.
        "$BUILD/wine-run" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 || true
        # The server itself, not through the loader: the prefix is written and its server gone.
        WINEPREFIX="$BUILD/wineprefix" "$WINESERVER" -w </dev/null >/dev/null 2>&1 || true
    fi
}

XVFB_PID=
start_display() {
    if [ -z "${DISPLAY:-}" ]; then
        local n=97
        while [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
        Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
        XVFB_PID=$!
        export DISPLAY=:$n
        for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
    fi
}

# The wineserver, Wine's services and its desktop process (explorer.exe /desktop) outlive the
# program that started them and keep its standard error: started from a test, they hold CTest's
# pipe for that test and CTest waits on it until the time-out, though the test has ended. So all
# of them start here, away from our pipes, and stay for the whole run: a persistent server (once
# any server left from before, such as the one that made the prefix, is gone: a running server
# makes "-p" a no-op), one throwaway process that boots the services, and holddesktop.exe, which
# makes the desktop and keeps it in use (Wine ends the desktop process whenever no program uses
# the desktop, and the next program that needs it starts it anew).
HOLD_PID=
start_wine() {
    WINEPREFIX="$BUILD/wineprefix" "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
    WINEPREFIX="$BUILD/wineprefix" "$WINESERVER" -w </dev/null >/dev/null 2>&1 || true
    WINEPREFIX="$BUILD/wineprefix" "$WINESERVER" -p </dev/null >/dev/null 2>&1 || true
    "$BUILD/wine-run" cmd /c exit </dev/null >/dev/null 2>&1 || true
    local ready="$BUILD/holddesktop.out"
    rm -f "$ready"
    if [ -f "$BUILD/bin/holddesktop.exe" ]; then
        "$BUILD/wine-run" "$BUILD/bin/holddesktop.exe" </dev/null >"$ready" 2>/dev/null &
        HOLD_PID=$!
        for _ in $(seq 300); do grep -q ready "$ready" 2>/dev/null && break; sleep 0.1; done
    fi
    grep -q ready "$ready" 2>/dev/null || echo "== Wine's desktop is not held: a test that ends may wait for its time-out"
}

# A free TCP port on 127.0.0.1, for a server a test run starts.
free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# Waits up to 10 s until something accepts connections on port of host (127.0.0.1 when only a
# port is given); 0 once it does.
wait_listening() {
    local host=127.0.0.1 port=$1 i
    [ $# -ge 2 ] && host=$1 port=$2
    for i in $(seq 100); do
        /usr/bin/python3 -c "import socket; socket.create_connection(('$host', $port), 1).close()" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# Sockets, pid files and other run files of the test servers go under one short temporary
# folder, never under the build tree: a Unix socket path holds at most 107 bytes and a
# checkout may lie deep. Readable by the servers' own users; removed when the command ends.
RUN_DIR=
make_run_dir() {
    RUN_DIR=$(mktemp -d /tmp/vl.XXXX)
    chmod 755 "$RUN_DIR"
}

# A server that does not listen in time fails its start loudly: its name, where it should
# listen and the end of its log. The run goes on without it (its tests skip, or fail under
# CI=true), and under CI the test command fails. Arguments: name, log, host:port...
NOT_STARTED=()
not_listening() {
    echo "== FAILED: $1 did not start listening on $2; the end of $3:" >&2
    tail -n 20 "$3" >&2 2>/dev/null || true
    NOT_STARTED+=("$1")
}
expect_listening() {
    local name=$1 log=$2 w
    shift 2
    for w in "$@"; do
        if ! wait_listening "${w%:*}" "${w##*:}"; then
            not_listening "$name" "$w" "$log"
            return 1
        fi
    done
}

# Waits up to 10 s until process pid itself listens on port of host, not another program
# that holds the address (test runs of other checkouts share the loopback addresses); 1 when
# the process ends or the time is up.
wait_own_listener() {
    local pid=$1 host=$2 port=$3 i
    for i in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || return 1
        ss -Hltnp src "$host:$port" 2>/dev/null | grep -q "pid=$pid," && return 0
        sleep 0.1
    done
    return 1
}

# Starts a test server that stays in the foreground, in the background with its output in
# log; it is stopped by its own process id when the command ends. Then expects it to listen
# on each host:port of the third argument. Arguments: name, log, "host:port ...", command...
start_server() {
    local name=$1 log=$2 where=$3 pid w
    shift 3
    "$@" </dev/null >"$log" 2>&1 &
    pid=$!
    CLEANUP+=("kill $pid")
    for w in $where; do
        if ! wait_own_listener "$pid" "${w%:*}" "${w##*:}"; then
            not_listening "$name" "$w" "$log"
            return 1
        fi
    done
}

# A scripted python peer of the tests: as start_server, with a script path under the checkout
# and its arguments in place of the command.
start_python_peer() {
    local name=$1 log=$2 where=$3 script=$4
    shift 4
    start_server "$name" "$log" "$where" /usr/bin/python3 "$ROOT/$script" "$@"
}

# Server scripts add their stop commands here (each stops its server by its own process id);
# they run when the test command ends.
CLEANUP=()
stop_all() {
    local c
    for c in "${CLEANUP[@]}"; do eval "$c" >/dev/null 2>&1 || true; done
    [ -n "${RUN_DIR:-}" ] && rm -rf "$RUN_DIR" || true
    [ -n "${HOLD_PID:-}" ] && kill "$HOLD_PID" 2>/dev/null || true
    [ -n "${WINESERVER:-}" ] && WINEPREFIX="$BUILD/wineprefix" "$WINESERVER" -k >/dev/null 2>&1 || true
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
}
