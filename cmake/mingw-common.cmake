# SPDX-License-Identifier: GPL-3.0-or-later
# Shared part of the mingw-w64 toolchain files; DROVASK_MINGW_TRIPLET names the target.
# The win32 thread model is preferred where Debian offers both: it needs no winpthread at all.
foreach(variant -win32 -posix "")
    find_program(DROVASK_MINGW_CXX NAMES ${DROVASK_MINGW_TRIPLET}-g++${variant})
endforeach()
if(NOT DROVASK_MINGW_CXX)
    message(FATAL_ERROR "${DROVASK_MINGW_TRIPLET}-g++ not found: install mingw-w64 (scripts/setup.sh test)")
endif()

set(CMAKE_CXX_COMPILER ${DROVASK_MINGW_CXX})
set(CMAKE_RC_COMPILER ${DROVASK_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DROVASK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
