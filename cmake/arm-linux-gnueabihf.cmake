# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for 32-bit ARM Linux (armhf: ARMv7, VFPv3, hard-float calling convention) with Debian's
# g++-arm-linux-gnueabihf; the tests run under qemu-arm:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake -DCMAKE_BUILD_TYPE=Release \
#         -DDROVASK_BUILD_TOOLS=OFF
# scripts/cross.sh armhf installs what it needs, builds and runs the tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(DROVASK_LINUX_TRIPLET arm-linux-gnueabihf)
set(DROVASK_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
