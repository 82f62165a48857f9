# Windows x86-64 cross build with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix: the POSIX
# thread model, which std::thread and std::mutex need). Used by scripts/windows.sh:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/windows/mingw-w64-x86_64.cmake ...
#
# Libraries Debian has no Windows build of (libpng, libjpeg, googletest) come from
# build/windows-deps/prefix, which scripts/windows-deps.sh builds from Debian's source
# packages; zlib comes from Debian's libz-mingw-w64-dev. Header-only libraries and JUCE's
# CMake package (with juceaide, a Linux program run at build time) are Debian's Linux ones.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_veltro_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_veltro_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_veltro_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_veltro_triple}-windres)

get_filename_component(_veltro_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(VELTRO_WINDOWS_DEPS "${_veltro_root}/build/windows-deps/prefix" CACHE PATH
    "The Windows builds of libpng, libjpeg and googletest")

set(CMAKE_FIND_ROOT_PATH /usr/${_veltro_triple} ${VELTRO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib from Debian's libz-mingw-w64-dev, its static library (FindZLIB takes the DLL's otherwise).
set(ZLIB_USE_STATIC_LIBS ON)

# Packages that are the same for every target: found where Debian installs them.
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "")
set(Eigen3_DIR /usr/share/eigen3/cmake CACHE PATH "")

# Test executables run under wine; their test lists are read when ctest runs, so that a build
# needs no wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
find_program(VELTRO_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELTRO_WINE})

# Everything linked statically: the plug-ins and the tests need only Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
