#!/usr/bin/env bash
# Builds the Windows DLLs (64-bit test build, and the shipped 32-bit one) and runs their tests
# under Wine. Never fails for a missing tool: when mingw-w64 or Wine cannot run here it prints a
# "SKIP" line and exits 0. Every Wine run is bounded by a time-out; the Wine prefix lives in a
# temporary folder that is removed at the end.
#
#   tests/winhost/run-wine-tests.sh [LINUX_BUILD_DIR]   (default build/default: its profile-exchange)
set -uo pipefail
cd "$(dirname "$0")/../.."
linux_build=${1:-build/default}

WINE_TIMEOUT=${CAMDRV_WINE_TIMEOUT:-300} # seconds per Wine run (the first one makes the prefix)
failures=0
skip() { echo "SKIP: $*"; }
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
pass() { echo "PASSED: $*"; }

build_preset() {
    local preset=$1
    cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$(nproc 2>/dev/null || echo 2)"
}

# The export table: exactly the driver's C functions, undecorated.
check_exports() {
    local objdump=$1 dll=$2
    local expected actual
    expected=$(grep -E '^    [A-Za-z]' src/driver/exports.def | tr -d ' ' | sort)
    actual=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)
    if [ "$expected" = "$actual" ] && [ "$(echo "$actual" | wc -l)" -eq 18 ]; then
        pass "$dll exports the 18 C functions, undecorated"
    else
        fail "$dll export table differs:"
        diff <(echo "$expected") <(echo "$actual")
    fi
}

# Only system DLLs (and our own) are imported: no mingw runtime DLL is needed beside the driver.
check_imports() {
    local objdump=$1 dll=$2
    local foreign
    foreign=$("$objdump" -p "$dll" | sed -n 's/^\s*DLL Name: //p' |
        grep -viE '^(kernel32|msvcrt|ws2_32|psapi|user32|advapi32|camsim)\.dll$|^api-ms-win-' || true)
    if [ -z "$foreign" ]; then
        pass "$dll needs no runtime DLLs"
    else
        fail "$dll imports $foreign"
    fi
}

windows_build() {
    local preset=$1 triple=$2
    if ! command -v "$triple-g++-posix" >/dev/null; then
        skip "$triple-g++-posix is not installed: no $preset build"
        return 1
    fi
    echo "== $preset build ($triple)"
    if ! build_preset "$preset"; then
        fail "$preset build"
        return 1
    fi
    check_exports "$triple-objdump" "build/$preset/src/camdrv-sim.dll"
    check_imports "$triple-objdump" "build/$preset/src/camdrv-sim.dll"
    check_imports "$triple-objdump" "build/$preset/src/camsim.dll"
    return 0
}

# run_wine LOADER FOLDER PROGRAM ARGS...: runs a program of FOLDER (which holds the DLLs too).
run_wine() {
    local loader=$1 folder=$2
    shift 2
    (cd "$folder" && WINEPREFIX="$prefix" WINEDEBUG=-all timeout --kill-after=10 "$WINE_TIMEOUT" "$loader" "$@")
}

wine_tests() {
    local loader=$1 preset=$2
    local stage="$work/$preset"
    mkdir -p "$stage/data"
    cp "build/$preset/src/"*.dll "build/$preset/tests/winhost/"*.exe "$stage/"
    local windir
    windir="Z:$(echo "$stage/data" | tr / '\\')"
    echo "== Windows host test ($preset, under $(basename "$loader"))"
    if run_wine "$loader" "$stage" winhost-test.exe camdrv-sim.dll "$windir"; then
        pass "winhost-test ($preset)"
    else
        fail "winhost-test ($preset)"
    fi
    if run_wine "$loader" "$stage" pixel-simd-check.exe; then
        pass "pixel-simd-check ($preset)"
    else
        fail "pixel-simd-check ($preset)"
    fi

    # One INI file, written by one build and read by the other.
    local exchange="$linux_build/tests/winhost/profile-exchange"
    if [ ! -x "$exchange" ]; then
        skip "$exchange is not built: no INI exchange with the Linux build"
        return
    fi
    rm -f "$stage/from-linux.ini" "$stage/from-windows.ini"
    if "$exchange" write "$stage/from-linux.ini" && run_wine "$loader" "$stage" profile-exchange.exe check from-linux.ini; then
        pass "an INI file written by the Linux build reads the same in the $preset build"
    else
        fail "INI file from Linux read by $preset"
    fi
    if run_wine "$loader" "$stage" profile-exchange.exe write from-windows.ini && "$exchange" check "$stage/from-windows.ini"; then
        pass "an INI file written by the $preset build reads the same in the Linux build"
    else
        fail "INI file from $preset read by Linux"
    fi
}

work=$(mktemp -d "${TMPDIR:-/tmp}/camdrv-wine.XXXXXX")
prefix="$work/prefix"
trap 'WINEPREFIX="$prefix" timeout 20 wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT

wine64_loader=""
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 2>/dev/null)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
        wine64_loader=$candidate
        break
    fi
done

if windows_build win64 x86_64-w64-mingw32; then
    if [ -z "$wine64_loader" ]; then
        skip "64-bit Wine (wine64) is not installed: the Windows tests do not run"
    else
        echo "== making a Wine prefix (about a minute the first time)"
        if WINEPREFIX="$prefix" WINEDEBUG=-all timeout --kill-after=10 "$WINE_TIMEOUT" "$wine64_loader" wineboot --init >/dev/null 2>&1; then
            wine_tests "$wine64_loader" win64
        else
            skip "64-bit Wine cannot start here: the Windows tests do not run"
        fi
    fi
fi

if windows_build win32 i686-w64-mingw32; then
    # 32-bit Wine needs the 32-bit loader and a kernel that runs 32-bit programs.
    if [ ! -x /usr/lib/wine/wine ]; then
        skip "32-bit Wine (wine32:i386) is not installed: the 32-bit DLL is built and checked, not run"
    elif ! timeout 30 /usr/lib/wine/wine --version >/dev/null 2>&1; then
        skip "this machine cannot run 32-bit programs: the 32-bit DLL is built and checked, not run"
    else
        WINEPREFIX="$prefix" timeout 20 wineserver -k >/dev/null 2>&1
        rm -rf "$prefix"
        if WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win32 timeout --kill-after=10 "$WINE_TIMEOUT" /usr/lib/wine/wine wineboot --init >/dev/null 2>&1; then
            wine_tests /usr/lib/wine/wine win32
        else
            skip "32-bit Wine cannot start here"
        fi
    fi
fi

if ((failures)); then
    echo "Windows tests: $failures failed"
    exit 1
fi
echo "Windows tests: done"
