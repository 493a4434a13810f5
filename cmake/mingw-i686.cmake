# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for 32-bit Windows (x86) with mingw-w64:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
#         -DDROVASK_BUILD_TESTS=OFF -DDROVASK_BUILD_TOOLS=OFF
# Arithmetic is SSE2 (never x87) with a realigned stack, so that the module computes the same
# doubles as the 64-bit builds; the top-level CMakeLists adds those flags for every 32-bit x86 build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(DROVASK_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
