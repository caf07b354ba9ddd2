# Cross-compiles for Linux on arm64 (aarch64) with Debian's gcc-aarch64-linux-gnu and
# g++-aarch64-linux-gnu; what is built runs here under qemu-aarch64-static (qemu-user-static),
# which CTest and try_run put before each program. scripts/build-portable.sh --arch arm64 uses it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# -L: a dynamically linked program (the tests) finds the aarch64 loader and libraries of the
# cross-compiler's packages there; the self-contained program needs none.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /usr/aarch64-linux-gnu)

# Headers and libraries from the cross compiler's own tree first; the machine's are looked at
# after, for what is the same on every architecture (nlohmann-json's headers, GoogleTest's
# sources) and for the folders a build names itself. Multiarch keeps the machine's x86-64
# archives in folders (lib/x86_64-linux-gnu) that an aarch64 search never enters.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
