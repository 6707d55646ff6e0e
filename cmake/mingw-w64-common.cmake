# mingw-w64-common.cmake - what the two MinGW-w64 toolchain files share: the
# compilers of MINGW_TRIPLE (POSIX thread model), the search root, the static,
# stripped link, and Wine to run what the tests build. Included by
# mingw-w64-x86_64.cmake and mingw-w64-i686.cmake, which set MINGW_TRIPLE.

set(CMAKE_SYSTEM_NAME Windows)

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

# A test that runs a program it builds runs it under Wine, in the environment
# that scripts/wine.sh sets for every Windows test.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine.sh)
