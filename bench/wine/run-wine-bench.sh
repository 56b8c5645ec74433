#!/usr/bin/env bash
# The converter and delivery benchmarks of the Linux release build and of the Windows builds (under
# Wine), measured in one run with the same arguments, and a table per benchmark: the Linux figure,
# the Windows figure and their ratio (Windows / Linux), for the time, the CPU time and the main
# counters. The 64-bit Windows build runs under wine64; the 32-bit one (the shipped DLL's code)
# under 32-bit Wine where the machine runs 32-bit programs, otherwise a SKIP line says so.
#
#   bench/wine/run-wine-bench.sh [BENCHMARK_ARGS...]   e.g. --benchmark_filter=Bayer
#   CAMDRV_WINE_BENCH_PROGRAMS="sim_frames logger" bench/wine/run-wine-bench.sh
#
# The arguments go to every program on both sides. Each benchmark runs on Linux and then under Wine
# before the next one; the JSON results and the programs' own output stay in build/wine-bench/.
# Every run is bounded by CAMDRV_WINE_TIMEOUT seconds (default 900); the Wine prefix lives in a
# temporary folder that is removed at the end. The first Windows build downloads Google Benchmark's
# source (checked against its SHA-256, see cmake/WindowsBenchmark.cmake).
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1

# The programs measured (CAMDRV_WINE_BENCH_PROGRAMS; the Windows build also has sim_frames, logger
# and camera_open).
read -r -a PROGRAMS <<<"${CAMDRV_WINE_BENCH_PROGRAMS:-convert delivery}"
# The counters shown beside the time and the CPU time, per program.
declare -A COUNTERS=(
    [convert]="convert_ms memcpy_ms ratio_to_memcpy"
    [delivery]="fps_delivered delivery_cpu_us_per_frame process_cpu_us_per_frame frames_dropped delivery_allocs_per_frame"
)
TIMEOUT=${CAMDRV_WINE_TIMEOUT:-900}
out=build/wine-bench
jobs=$(nproc 2>/dev/null || echo 2)
failures=0
skip() { echo "SKIP: $*"; }
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# build_benchmarks PRESET [TARGET...]: the benchmark programs and the further targets.
build_benchmarks() {
    local preset=$1
    shift
    cmake --preset "$preset" >/dev/null &&
        cmake --build --preset "$preset" -j "$jobs" --target "${PROGRAMS[@]/#/bench_}" "$@"
}

# The SSE2 and AVX2 kernels must be in the 32-bit code too (chosen at run time, like in the 64-bit
# code). SSE2 is counted by integer instructions only its kernels use in their legacy (non-VEX) form.
count_avx2() {
    local objdump=$1 file=$2
    "$objdump" -d --no-show-raw-insn "$file" | grep -cE '%ymm[0-9]+'
}
count_sse2() {
    local objdump=$1 file=$2
    "$objdump" -d --no-show-raw-insn "$file" | grep -cP '\t(punpck[lh]bw|pavgb|pmaddwd|packuswb)\s'
}

# json_rows FILE: one line per benchmark and figure, "name<TAB>figure<TAB>value", from Google
# Benchmark's JSON (one key per line). The time figures carry their unit; a failed run gives "error";
# of repeated runs only the aggregates (mean, median, ...) are kept.
json_rows() {
    awk '
        function value(line) { sub(/^[^:]*: */, "", line); sub(/,$/, "", line); gsub(/"/, "", line); return line }
        { sub(/\r$/, "") } # the Windows programs write CRLF
        /^  "benchmarks": \[/ { inside = 1; next }
        !inside { next }
        /^    \{/ { name = ""; unit = ""; label = ""; type = ""; reps = 1; err = 0; delete fig; n = 0; next }
        /^      "[a-z_]+": / {
            key = $1; gsub(/[":]/, "", key); v = value($0)
            if (key == "name") name = v
            else if (key == "time_unit") unit = v
            else if (key == "label") label = v
            else if (key == "error_occurred" && v == "true") err = 1
            else if (key == "run_type") type = v
            else if (key == "repetitions") reps = v
            else if (v ~ /^-?[0-9.]+(e[-+]?[0-9]+)?$/ && key != "family_index" && key != "per_family_instance_index" &&
                     key != "repetitions" && key != "repetition_index" && key != "threads") { fig[key] = v; order[++n] = key }
            next
        }
        /^    \}/ {
            if (type == "iteration" && reps > 1) next # repeated runs: their mean, median, ... follow
            gsub(/\/(min_time:[^\/]*|iterations:[0-9]+|manual_time|real_time)/, "", name)
            if (label != "") name = name " [" label "]"
            if (err) { print name "\ttime\terror"; next }
            for (i = 1; i <= n; ++i) {
                k = order[i]; f = k
                if (k == "real_time") f = "time_" unit
                else if (k == "cpu_time") f = "cpu_" unit
                print name "\t" f "\t" fig[k]
            }
        }
    ' "$1"
}

# table PROGRAM BUILD...: the Linux figures beside each Windows build's, with the ratios.
table() {
    local program=$1
    shift
    local header="Linux" b f
    for b in "$@"; do
        header+=" $b"
    done
    echo "== bench_$program: ratio = Windows / Linux (same run, same arguments, each benchmark in turn)"
    for b in linux "$@"; do
        for f in "$out/$b-$program"-[0-9][0-9].json; do
            [ -f "$f" ] && json_rows "$f" | sed "s|^|$b\t|"
        done
    done | awk -F'\t' -v builds="$header" -v counters="time_ cpu_ ${COUNTERS[$program]:-}" '
        BEGIN {
            nb = split(builds, b, " "); nc = split(counters, c, " ")
            printf "%-44s %-26s %12s", "benchmark", "figure", b[1]
            for (i = 2; i <= nb; ++i) printf " %12s %7s", b[i], "ratio"
            printf "\n"
        }
        {
            build = $1 == "linux" ? "Linux" : $1
            if (!seen[$2]++) names[++nn] = $2
            if (!fseen[$2, $3]++) { fn[$2]++; figs[$2, fn[$2]] = $3 }
            val[build, $2, $3] = $4
        }
        END {
            for (i = 1; i <= nn; ++i) {
                first = 1
                for (ci = 1; ci <= nc; ++ci) for (j = 1; j <= fn[names[i]]; ++j) {
                    f = figs[names[i], j]
                    if (!(f == c[ci] || (c[ci] ~ /_$/ && index(f, c[ci]) == 1))) continue
                    printf "%-44s %-26s", first ? names[i] : "", f; first = 0
                    l = val["Linux", names[i], f]
                    printf " %12s", l == "" ? "-" : sprintf("%.4g", l)
                    for (k = 2; k <= nb; ++k) {
                        w = val[b[k], names[i], f]
                        printf " %12s", w == "" ? "-" : (w == "error" ? w : sprintf("%.4g", w))
                        printf " %7s", (w == "" || w == "error" || l == "" || l == "error" || l + 0 == 0) ? "-" : sprintf("%.2f", w / l)
                    }
                    printf "\n"
                }
            }
        }'
}

run_bounded() { timeout --kill-after=10 "$TIMEOUT" "$@"; }

# run_wine LOADER PREFIX STAGE PROGRAM ARGS...
run_wine() {
    local loader=$1 wprefix=$2 stage=$3
    shift 3
    (cd "$stage" && WINEPREFIX="$wprefix" WINEDEBUG=-all run_bounded "$loader" "$@")
}

# --- builds ---------------------------------------------------------------------------------------
mkdir -p "$out"
rm -f "$out"/*.json "$out"/*.log
echo "== Linux release build"
build_benchmarks release || {
    echo "FAILED: Linux release build"
    exit 1
}
windows=()
declare -A loader_of=()
wine64=""
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 2>/dev/null)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
        wine64=$candidate
        break
    fi
done
wine32=""
if [ ! -x /usr/lib/wine/wine ]; then
    skip "32-bit Wine (wine32:i386) is not installed: the 32-bit build is built and checked, not measured"
elif ! timeout 30 /usr/lib/wine/wine --version >/dev/null 2>&1; then
    skip "32-bit Wine cannot start here (no 32-bit programs on this machine): the 32-bit build is built and checked, not measured"
else
    wine32=/usr/lib/wine/wine
fi
for target in win64:x86_64-w64-mingw32 win32:i686-w64-mingw32; do
    preset=${target%%:*}
    triple=${target#*:}
    if ! command -v "$triple-g++-posix" >/dev/null; then
        skip "$triple-g++-posix is not installed: no $preset benchmarks"
        continue
    fi
    echo "== $preset-bench build ($triple)"
    if ! build_benchmarks "$preset-bench" camdrv-sim; then
        fail "$preset-bench build"
        continue
    fi
    if [ "$preset" = win32 ]; then
        for f in src/camdrv-sim.dll bench/bench_convert.exe; do
            n=$(count_avx2 "$triple-objdump" "build/win32-bench/$f")
            if ((n > 0)); then
                echo "32-bit code: $n AVX2 (ymm) instructions in $f (the converter's AVX2 kernels)"
            else
                fail "the 32-bit $f has no AVX2 code"
            fi
            n=$(count_sse2 "$triple-objdump" "build/win32-bench/$f")
            if ((n > 0)); then
                echo "32-bit code: $n SSE2 instructions in $f (the converter's SSE2 kernels)"
            else
                fail "the 32-bit $f has no SSE2 code"
            fi
        done
        [ -n "$wine32" ] && windows+=(win32) && loader_of[win32]=$wine32
    elif [ -n "$wine64" ]; then
        windows+=(win64) && loader_of[win64]=$wine64
    else
        skip "64-bit Wine (wine64) is not installed: no Windows figures"
    fi
done

# --- runs -----------------------------------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/camdrv-wine-bench.XXXXXX")
# Wine keeps its server's socket in a folder under TMPDIR: inside the scratch folder, it goes with it.
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
cleanup() {
    local p
    for p in "$work"/prefix-*; do
        [ -d "$p" ] && WINEPREFIX="$p" timeout 20 wineserver -k >/dev/null 2>&1
    done
    rm -rf "$work"
}
trap cleanup EXIT
for b in "${windows[@]}"; do
    mkdir -p "$work/$b"
    cp build/"$b"-bench/bench/*.exe build/"$b"-bench/src/camsim.dll "$work/$b"/
    arch=win64
    [ "$b" = win32 ] && arch=win32
    echo "== making a Wine prefix for $b"
    if ! WINEPREFIX="$work/prefix-$b" WINEARCH=$arch WINEDEBUG=-all run_bounded "${loader_of[$b]}" wineboot --init >/dev/null 2>&1; then
        fail "Wine ($b) cannot start here"
        windows=("${windows[@]/$b/}")
    fi
done
# Each benchmark runs on Linux and then on each Windows build before the next one starts, so that
# the two figures of a pair see the same load on a shared machine.
# has_results FILE: the JSON holds at least one benchmark (a filter that matches nothing gives none).
has_results() { [ -f "$1" ] && grep -q '^      "name": ' "$1"; }
# shellcheck disable=SC2001
regex_quote() { sed 's/[]^.$*+?(){}|[\\]/\\&/g' <<<"$1"; }
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($jobs CPUs)"
for program in "${PROGRAMS[@]}"; do
    mapfile -t names < <(run_bounded "build/release/bench/bench_$program" --benchmark_list_tests=true "$@")
    if ((${#names[@]} == 0)); then
        fail "bench_$program lists no benchmarks"
        continue
    fi
    i=0
    for name in "${names[@]}"; do
        i=$((i + 1))
        n=$(printf %02d "$i")
        filter="--benchmark_filter=^$(regex_quote "$name")\$"
        echo "== bench_$program $i/${#names[@]} $name"
        if ! run_bounded "build/release/bench/bench_$program" "$@" "$filter" --benchmark_out="$out/linux-$program-$n.json" \
            --benchmark_out_format=json >>"$out/linux-$program.log" 2>&1 || ! has_results "$out/linux-$program-$n.json"; then
            fail "Linux bench_$program $name (see $out/linux-$program.log)"
        fi
        for b in "${windows[@]}"; do
            [ -n "$b" ] || continue
            if run_wine "${loader_of[$b]}" "$work/prefix-$b" "$work/$b" "bench_$program.exe" "$@" "$filter" \
                --benchmark_out="$b-$program-$n.json" --benchmark_out_format=json >>"$out/$b-$program.log" 2>&1 &&
                has_results "$work/$b/$b-$program-$n.json"; then
                cp "$work/$b/$b-$program-$n.json" "$out/"
            else
                fail "$b bench_$program $name under Wine (see $out/$b-$program.log)"
            fi
        done
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

for program in "${PROGRAMS[@]}"; do
    ran=()
    for b in "${windows[@]}"; do
        [ -n "$b" ] && [ -f "$out/$b-$program-01.json" ] && ran+=("$b")
    done
    if [ -f "$out/linux-$program-01.json" ] && ((${#ran[@]})); then
        table "$program" "${ran[@]}"
    fi
done
simd=$(for f in "$out"/*-convert-01.json; do
    [ -f "$f" ] && printf ' %s %s' "$(basename "$f" -convert-01.json)" "$(tr -d '\r' <"$f" | sed -n 's/^ *"converter_simd": "\(.*\)",*$/\1/p')"
done)
[ -n "$simd" ] && echo "converter's own choice:$simd"
echo "results: $out/"
((failures == 0))
