# mingw-w64-i686.cmake - cross-builds the 32-bit Windows programs on a Debian
# host with MinGW-w64 (g++-mingw-w64-i686-posix).
# Use through the `windows32` preset, or: cmake -DCMAKE_TOOLCHAIN_FILE=<this file>.

set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
