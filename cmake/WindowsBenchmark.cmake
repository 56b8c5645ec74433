# SPDX-License-Identifier: MIT
# Google Benchmark for the Windows (mingw-w64) build, which Debian does not package: built static
# from the source Debian ships for its own package (1.7.1), downloaded at configure time and used
# only after its SHA-256 (the one benchmark_1.7.1-1.dsc lists) matches. Included only when the
# benchmarks of a Windows build are asked for (CAMDRV_BUILD_BENCH=ON, presets win32-bench and
# win64-bench): the plain Windows builds and the tests download nothing.
include(FetchContent)

set(CAMDRV_BENCHMARK_URL "http://deb.debian.org/debian/pool/main/b/benchmark/benchmark_1.7.1.orig.tar.gz"
    CACHE STRING "Google Benchmark 1.7.1 source archive (a mirror of the file with the same SHA-256 will do)")
set(CAMDRV_BENCHMARK_SHA256 6430e4092653380d9dc4ccb45a1e2dc9259d581f4866dc0759713126056bc1d7)

FetchContent_Declare(googlebenchmark
    URL ${CAMDRV_BENCHMARK_URL}
    URL_HASH SHA256=${CAMDRV_BENCHMARK_SHA256}
    DOWNLOAD_EXTRACT_TIMESTAMP ON)

# A static library, no tests (nor GoogleTest download), no -Werror, nothing installed.
set(BENCHMARK_ENABLE_TESTING OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_GTEST_TESTS OFF CACHE BOOL "" FORCE)
set(BENCHMARK_DOWNLOAD_DEPENDENCIES OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_WERROR OFF CACHE BOOL "" FORCE)
set(BENCHMARK_FORCE_WERROR OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_INSTALL OFF CACHE BOOL "" FORCE)
set(BENCHMARK_INSTALL_DOCS OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_LTO OFF CACHE BOOL "" FORCE)
set(BUILD_SHARED_LIBS OFF)
# What its feature checks would run, and cannot when cross-compiling: mingw-w64's libstdc++ has both.
set(HAVE_STD_REGEX 1)
set(HAVE_STEADY_CLOCK 1)
FetchContent_MakeAvailable(googlebenchmark)
if(NOT TARGET benchmark::benchmark)
    message(FATAL_ERROR "Google Benchmark did not define benchmark::benchmark")
endif()
