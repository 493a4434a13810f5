# SPDX-License-Identifier: GPL-3.0-or-later
# Shared part of the Linux cross toolchain files: Debian's cross compiler for DROVASK_LINUX_TRIPLET,
# the target's libraries from Debian's multiarch packages (/usr/lib/TRIPLET, headers in /usr/include),
# and qemu-user (DROVASK_QEMU) to run the target's programs: the LV2 Turtle generator at build time,
# GoogleTest's test discovery and the tests themselves.
find_program(DROVASK_CROSS_CXX NAMES ${DROVASK_LINUX_TRIPLET}-g++)
if(NOT DROVASK_CROSS_CXX)
    message(FATAL_ERROR "${DROVASK_LINUX_TRIPLET}-g++ not found: install it (scripts/setup.sh cross)")
endif()
set(CMAKE_CXX_COMPILER ${DROVASK_CROSS_CXX})

find_program(DROVASK_QEMU_PROGRAM NAMES ${DROVASK_QEMU})
if(DROVASK_QEMU_PROGRAM)
    # The programs run with the target's multiarch loader and C library (/lib/TRIPLET, from libc6 of
    # the target's architecture), which the multiarch libraries below need anyway. qemu's -L
    # /usr/TRIPLET is left out on purpose: it would pair the cross package's loader with the
    # multiarch C library, two builds of glibc that must not meet (a forked child then hangs).
    set(CMAKE_CROSSCOMPILING_EMULATOR ${DROVASK_QEMU_PROGRAM})
else()
    message(WARNING "${DROVASK_QEMU} not found (qemu-user): no LV2 bundle and no tests in this build")
endif()

# The target's libraries and CMake packages sit in the multiarch folders of /usr, beside the build
# machine's: CMake searches /usr/lib/TRIPLET for this target, and pkg-config reads only the
# target's .pc files.
set(CMAKE_LIBRARY_ARCHITECTURE ${DROVASK_LINUX_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${DROVASK_LINUX_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${DROVASK_LINUX_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
