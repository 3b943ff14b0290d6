# Cross-builds the module for 64-bit ARM Linux with Debian's cross compilers
# (crossbuild-essential-arm64). GATEWAYS_ARM64_ROOT names the unpacked arm64 interpreter
# (tools/arm64_python.py) whose headers it builds against; the C library and libstdc++
# are the cross toolchain's own, Debian 12's, so the module needs no newer glibc.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu $ENV{GATEWAYS_ARM64_ROOT})
# Programs (the build's own Python) are the machine's; libraries and headers the target's;
# pybind11's CMake package, which is headers only, comes from the build's venv.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
