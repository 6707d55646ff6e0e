# mingw-w64-x86_64.cmake - cross-builds the Windows programs (64-bit PE) on a
# Debian host with MinGW-w64's POSIX-thread-model compilers.
# Use through the `windows` preset, or: cmake -DCMAKE_TOOLCHAIN_FILE=<this file>.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# jni.h comes from the host's JDK, so include folders may lie outside the root.
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)

# Every program carries its own libgcc and libstdc++ so that it needs no DLL
# beyond those of Windows itself (with -static the POSIX thread model's
# winpthread is linked in too, never imported as libwinpthread-1.dll), and
# release builds are stripped.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static")
  set(CMAKE_${kind}_LINKER_FLAGS_RELEASE_INIT "-s")
  set(CMAKE_${kind}_LINKER_FLAGS_MINSIZEREL_INIT "-s")
endforeach()

# Tests run the programs they build under Wine when it is installed.
find_program(JVMSTUB_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(JVMSTUB_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${JVMSTUB_WINE64})
endif()
