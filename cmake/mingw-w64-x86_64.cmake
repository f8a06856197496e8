# Cross-building for 64-bit Windows from Debian with mingw-w64 (posix threads). The libraries
# that Debian does not package for Windows come from the cache that scripts/windows-deps.sh fills;
# its path is KELVARO_WIN_DEPS. Programs link statically, so that they need no DLL beyond those
# Windows ships, and run under wine on this machine (ctest's emulator).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KELVARO_WIN_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELVARO_WIN_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELVARO_WIN_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KELVARO_WIN_TRIPLE}-windres)

# Kept for the test projects that CMake builds while it configures.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELVARO_WIN_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${KELVARO_WIN_TRIPLE} ${KELVARO_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthreads inside each program; zlib's static library, not the
# import library of a zlib1.dll that Windows does not have.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
