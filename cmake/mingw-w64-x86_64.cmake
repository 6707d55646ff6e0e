# mingw-w64-x86_64.cmake - cross-builds the 64-bit Windows programs on a Debian
# host with MinGW-w64 (g++-mingw-w64-x86-64-posix).
# Use through the `windows` preset, or: cmake -DCMAKE_TOOLCHAIN_FILE=<this file>.

set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
