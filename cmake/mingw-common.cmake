# SPDX-License-Identifier: MIT
# Shared part of the mingw-w64 toolchain files (CAMDRV_MINGW_TRIPLE set by the caller).
set(CMAKE_C_COMPILER ${CAMDRV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CAMDRV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CAMDRV_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${CAMDRV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The DLLs and programs carry their runtime (libgcc, libstdc++, winpthread): nothing but system
# DLLs is needed beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# GCC may spill 32-byte vectors to stack slots that Windows aligns to 16 bytes only: the assembler
# writes unaligned moves instead, so that the AVX2 paths cannot fault on them.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
# zlib (Debian: libz-mingw-w64-dev) goes into the DLLs as a static library, like the runtime.
set(ZLIB_USE_STATIC_LIBS ON)
