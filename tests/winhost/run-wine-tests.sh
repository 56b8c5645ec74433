#!/usr/bin/env bash
# Builds the Windows DLLs (the 64-bit build with its test programs, and the shipped 32-bit one) and
# runs the tests under Wine: the host test program, the SIMD check, the INI exchange with the Linux
# build and every GoogleTest program of the Windows build. Where this machine runs 32-bit programs
# and has 32-bit Wine, the same tests run on a 32-bit build too (win32-tests preset). Never fails
# for a missing tool: when mingw-w64 or Wine cannot run here it prints a "SKIP" line and exits 0.
# Every Wine run is bounded by a time-out; the Wine prefix lives in a temporary folder that is
# removed at the end.
#
#   tests/winhost/run-wine-tests.sh [LINUX_BUILD_DIR]   (default build/default: its profile-exchange)
#
# CAMDRV_INSTALL_WINE32=1 (./run test sets it) installs 32-bit Wine (wine32:i386) first where the
# machine can run 32-bit programs.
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

# The dialog library: exactly its entry points, undecorated, and system DLLs only (with the GUI ones).
check_ui_dll() {
    local objdump=$1 dll=$2
    local expected actual foreign
    expected=$(grep -E '^    [A-Za-z]' src/grid/win32/camdrv-ui.def | tr -d ' ' | sort)
    actual=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)
    if [ -n "$expected" ] && [ "$expected" = "$actual" ]; then
        pass "$dll exports its $(echo "$actual" | wc -l) entry points, undecorated"
    else
        fail "$dll export table differs:"
        diff <(echo "$expected") <(echo "$actual")
    fi
    foreign=$("$objdump" -p "$dll" | sed -n 's/^\s*DLL Name: //p' |
        grep -viE '^(kernel32|msvcrt|user32|gdi32|comctl32|comdlg32)\.dll$|^api-ms-win-' || true)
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
    # The driver on our own GigE Vision client: a DLL of its own with the same exports.
    check_exports "$triple-objdump" "build/$preset/src/camdrv-gev.dll"
    check_imports "$triple-objdump" "build/$preset/src/camdrv-gev.dll"
    check_ui_dll "$triple-objdump" "build/$preset/src/camdrv-ui.dll"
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
    # The GigE Vision DLL against fake cameras (64-bit Wine: the fake cameras are 64-bit programs too).
    [ "$preset" = win64 ] && gev_wine_test "$loader" "$stage"
    # Every vector level the CPU has, each forced in turn as the driver would start with it.
    local level
    for level in sse2 ssse3 avx2; do
        if CAMDRV_PIXEL_KERNELS=$level run_wine "$loader" "$stage" pixel-simd-check.exe; then
            pass "pixel-simd-check ($preset, $level)"
        else
            fail "pixel-simd-check ($preset, $level)"
        fi
    done

    gtest_programs "$loader" "$preset"
    dialog_tests "$loader" "$preset"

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

# The GigE Vision DLL against Aravis's fake cameras, in a private network namespace with a wineserver
# and a prefix of its own (tests/winhost/run-gev-wine-test.sh): needs root for unshare -n.
gev_wine_test() {
    local loader=$1 stage=$2
    echo "== GigE Vision DLL against fake cameras (under $(basename "$loader"), in a network namespace)"
    if ! command -v arv-fake-gv-camera-0.8 >/dev/null; then
        skip "arv-fake-gv-camera-0.8 is not installed: the GigE Vision DLL is not run against fake cameras"
    elif [ "$(id -u)" -ne 0 ] || ! unshare -n true 2>/dev/null; then
        skip "the GigE Vision DLL against fake cameras needs root for a private network namespace (unshare -n)"
    elif unshare -n -- tests/winhost/run-gev-wine-test.sh "$loader" "$stage" "$work/gev-prefix" "$WINE_TIMEOUT"; then
        pass "gev-wine-test (grabs, properties, action command, loss and reopen)"
    else
        fail "gev-wine-test"
    fi
    rm -rf "$work/gev-prefix"
}

# Every GoogleTest program of the build, run where it was built (the tests find their data and the
# driver by the build's paths, which Wine reaches through drive Z:); camsim.dll through WINEPATH.
gtest_programs() {
    local loader=$1 preset=$2
    local program name dlls
    dlls="Z:$(echo "$PWD/build/$preset/src" | tr / '\\')"
    for program in "build/$preset/tests/"test_*.exe; do
        [ -e "$program" ] || continue
        name=$(basename "$program" .exe)
        echo "== $name ($preset, under $(basename "$loader"))"
        if (cd "build/$preset" && export WINEPATH="$dlls" && run_wine "$loader" . "tests/$name.exe" --gtest_brief=1 2>&1 |
            grep -v '^Running main()' | tee "$work/$name.out"; exit "${PIPESTATUS[0]}"); then
            pass "$name ($preset)"
        else
            # The cases that failed, named on the FAILED line (the program's output is above).
            fail "$name ($preset)$(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_/]*\.[^ ,]*\).*/ \1/p' "$work/$name.out" | sort -u | paste -sd, -)"
        fi
    done
}

# The configuration dialog on a display: Wine's X11 driver on a virtual X server (xvfb-run). The runs
# above had none (the dialog was refused); here configureCamera shows it, the scripted dialog leaves
# its picture in build/PRESET/dialog.png, and the dialog's times are printed. The Wine server is
# restarted around the X server's life, so that no Wine process outlives it.
dialog_tests() {
    local loader=$1 preset=$2
    local stage="$work/$preset" dlls
    if ! command -v xvfb-run >/dev/null; then
        skip "xvfb-run is not installed: the dialog is not shown under Wine"
        return
    fi
    dlls="Z:$(echo "$PWD/build/$preset/src" | tr / '\\')"
    echo "== the configuration dialog on a virtual display ($preset, under $(basename "$loader"))"
    # The server of the runs before goes, and is gone, before the first run on the new display.
    WINEPREFIX="$prefix" timeout 20 wineserver -k >/dev/null 2>&1
    WINEPREFIX="$prefix" timeout 20 wineserver -w >/dev/null 2>&1
    # A work folder of its own: the cases of winhost-test expect to start from an empty one.
    rm -rf "$stage/data-display"
    mkdir -p "$stage/data-display"
    # One line per program: its name and exit status, after its own output.
    WINEPATH="$dlls" DIALOG_ROOT="$PWD" DIALOG_LOADER="$loader" DIALOG_STAGE="$stage" DIALOG_PRESET="$preset" WINEPREFIX="$prefix" \
        WINEDEBUG=-all timeout --kill-after=10 "$WINE_TIMEOUT" xvfb-run -a bash -c '
        host_test() {
            timeout 120 "$DIALOG_LOADER" winhost-test.exe camdrv-sim.dll "Z:$(echo "$DIALOG_STAGE/data-display" | tr / "\\\\")" >host.out 2>&1
            local status=$?
            cat host.out
            return $status
        }
        cd "$DIALOG_STAGE" && host_test
        status=$?
        # The program writes its first line unbuffered as it starts: when that line is missing,
        # Wine failed to start the program (seen once in many runs on a loaded machine), so it is
        # started once more, and says so.
        if [ "$status" != 0 ] && ! grep -q "^winhost-test: " host.out; then
            echo "Wine did not start winhost-test (exit status $status, no output): once more"
            rm -rf data-display && mkdir data-display && host_test
            status=$?
        fi
        echo "status winhost-test $status"
        [ ! -e dialog-timing.exe ] || timeout 120 "$DIALOG_LOADER" dialog-timing.exe
        echo "status dialog-timing $?"
        cd "$DIALOG_ROOT/build/$DIALOG_PRESET"
        for program in test_grid_win32 test_host; do
            [ -e "tests/$program.exe" ] || continue
            filter="*"
            [ "$program" = test_host ] && filter="HostConfigure*"
            timeout 200 "$DIALOG_LOADER" "tests/$program.exe" --gtest_brief=1 --gtest_filter="$filter" 2>&1 |
                grep -v "^Running main()"
            echo "status $program ${PIPESTATUS[0]}"
        done
        wineserver -k' 2>&1 | tee "$work/dialog.out"
    local line name status
    while read -r line; do
        name=$(echo "$line" | cut -d" " -f2)
        status=$(echo "$line" | cut -d" " -f3)
        if [ "$status" = 0 ]; then
            pass "$name with a display ($preset)"
        else
            fail "$name with a display ($preset): exit status $status"
        fi
    done < <(grep '^status ' "$work/dialog.out")
    grep -q '^status winhost-test ' "$work/dialog.out" || fail "the dialog programs did not run under xvfb-run ($preset)"
    if [ -s "$stage/data-display/dialog.png" ]; then
        cp "$stage/data-display/dialog.png" "build/$preset/dialog.png"
        pass "the dialog's picture: build/$preset/dialog.png"
    else
        fail "no picture of the dialog ($preset)"
    fi
    WINEPREFIX="$prefix" timeout 20 wineserver -k >/dev/null 2>&1
}

# True when this machine runs 32-bit x86 programs: a tiny i386 ELF (exit(0) through int 0x80) made
# on the spot is executed. On a kernel without 32-bit support it answers "Exec format error".
probe_32bit_error=""
runs_32bit_programs() {
    local probe
    probe=$(mktemp "$PWD/build/i386-probe.XXXXXX") || return 1
    # ELF header (52 bytes), one loadable segment (32 bytes) at 0x08048000, then the code at
    # 0x08048054: mov eax,1; mov ebx,0; int 0x80.
    printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00' >"$probe"
    printf '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00' >>"$probe"
    printf '\xb8\x01\x00\x00\x00\xbb\x00\x00\x00\x00\xcd\x80' >>"$probe"
    chmod +x "$probe"
    local status=0
    probe_32bit_error=$( ("$probe") 2>&1) || status=$?
    rm -f "$probe"
    if ((status != 0)); then
        probe_32bit_error=$(echo "$probe_32bit_error" | sed -n 's/.*: \([^:]*\)$/\1/p' | tail -n 1)
        [ -n "$probe_32bit_error" ] || probe_32bit_error="exit status $status"
        return 1
    fi
    return 0
}

# 32-bit Wine from Debian's i386 architecture; a failure is a SKIP line, not a failure.
install_wine32() {
    dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed" && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: wine32:i386"
    if ! { $sudo dpkg --add-architecture i386 && $sudo apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq wine32:i386; }; then
        skip "could not install wine32:i386"
    fi
}

# Without a display unless dialog_tests makes one: the configuration dialog is refused there.
unset DISPLAY WAYLAND_DISPLAY
work=$(mktemp -d "${TMPDIR:-/tmp}/camdrv-wine.XXXXXX")
prefix="$work/prefix"
# Wine keeps its server's socket in a folder under TMPDIR: inside the scratch folder, it goes with it.
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
trap 'WINEPREFIX="$prefix" timeout 20 wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT

wine64_loader=""
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 2>/dev/null)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
        wine64_loader=$candidate
        break
    fi
done

# The Wine prefix is made (about a minute the first time) while the 64-bit build runs, and the 32-bit
# build runs while the 64-bit programs run under Wine: each of those pairs leaves a core idle when
# run one after the other.
prefix_pid=""
if [ -n "$wine64_loader" ] && command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    echo "== making a Wine prefix (in the background)"
    WINEPREFIX="$prefix" WINEDEBUG=-all timeout --kill-after=10 "$WINE_TIMEOUT" "$wine64_loader" wineboot --init \
        >/dev/null 2>&1 &
    prefix_pid=$!
fi
win32_log="$work/win32-build.log"
win32_pid=""
if windows_build win64 x86_64-w64-mingw32; then
    # Its PASSED/FAILED lines are printed, and counted, once it is done.
    windows_build win32 i686-w64-mingw32 >"$win32_log" 2>&1 &
    win32_pid=$!
    echo "== win32 build (in the background, output below when done)"
    if [ -z "$wine64_loader" ]; then
        skip "64-bit Wine (wine64) is not installed: the Windows tests do not run"
    elif wait "$prefix_pid"; then
        prefix_pid=""
        wine_tests "$wine64_loader" win64
    else
        prefix_pid=""
        skip "64-bit Wine cannot start here: the Windows tests do not run"
    fi
fi
[ -z "$prefix_pid" ] || wait "$prefix_pid"

win32_built=0
if [ -n "$win32_pid" ]; then
    wait "$win32_pid" && win32_built=1
    cat "$win32_log"
    failures=$((failures + $(grep -c '^FAILED: ' "$win32_log")))
elif windows_build win32 i686-w64-mingw32; then
    win32_built=1
fi
if ((win32_built)); then
    # The zip of the shipped build, made as ./run package makes it: its layout and its DLLs.
    echo "== the win32 zip"
    tests/package/check-packages.sh --pack-zip build/win32 || failures=$((failures + 1))
    # 32-bit Wine needs a kernel that runs 32-bit programs and the 32-bit loader.
    mkdir -p build
    if ! runs_32bit_programs; then
        skip "this machine cannot run 32-bit programs ($probe_32bit_error): the 32-bit DLL is built and its exports checked, not run"
    else
        [ "${CAMDRV_INSTALL_WINE32:-0}" = 1 ] && install_wine32
        if [ ! -x /usr/lib/wine/wine ]; then
            skip "32-bit Wine (wine32:i386) is not installed: the 32-bit DLL is built and its exports checked, not run"
        elif ! build_preset win32-tests; then
            fail "win32-tests build"
        else
            WINEPREFIX="$prefix" timeout 20 wineserver -k >/dev/null 2>&1
            rm -rf "$prefix"
            if WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win32 timeout --kill-after=10 "$WINE_TIMEOUT" /usr/lib/wine/wine wineboot --init >/dev/null 2>&1; then
                wine_tests /usr/lib/wine/wine win32-tests
            else
                skip "32-bit Wine cannot start here"
            fi
        fi
    fi
fi

if ((failures)); then
    echo "Windows tests: $failures failed"
    exit 1
fi
echo "Windows tests: done"
