# zig-aarch64-windows.cmake - cross-builds the ARM64 Windows programs with Zig's
# clang and lld for aarch64-windows-gnu (Debian has no MinGW-w64 for ARM64), with
# its MinGW-w64 C runtime and headers; resources go through llvm-windres-14.
# scripts/zig.sh fetches and checks Zig.
# Use through the `windows-arm64` preset, or: cmake -DCMAKE_TOOLCHAIN_FILE=<this file>.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)

# The compiler path is found once and handed to every try_compile through the
# environment, so that a check's own project does not fetch again.
if(NOT DEFINED ENV{JVMSTUB_ZIG})
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/zig.sh
                  OUTPUT_VARIABLE zig OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "scripts/zig.sh could not provide Zig")
  endif()
  set(ENV{JVMSTUB_ZIG} "${zig}")
endif()
set(zig "$ENV{JVMSTUB_ZIG}")
get_filename_component(zig_dir "${zig}" DIRECTORY)

# CMake takes one program as each tool: a wrapper each calls Zig's.
set(wrappers ${CMAKE_BINARY_DIR}/zig-aarch64-windows)
foreach(tool cc c++ ar ranlib)
  if(NOT EXISTS ${wrappers}/${tool})
    set(target "")
    if(tool MATCHES "^c")
      set(target "-target aarch64-windows-gnu")
    endif()
    file(WRITE ${wrappers}/${tool}.new "#!/bin/sh\nexec '${zig}' ${tool} ${target} \"$@\"\n")
    file(CHMOD ${wrappers}/${tool}.new PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    file(RENAME ${wrappers}/${tool}.new ${wrappers}/${tool})
  endif()
endforeach()
set(CMAKE_C_COMPILER ${wrappers}/cc)
set(CMAKE_CXX_COMPILER ${wrappers}/c++)
set(CMAKE_AR ${wrappers}/ar)
set(CMAKE_RANLIB ${wrappers}/ranlib)
set(CMAKE_RC_COMPILER llvm-windres-14)
# llvm-windres preprocesses with clang, given Zig's MinGW-w64 headers.
set(CMAKE_RC_FLAGS_INIT "--target=aarch64-w64-mingw32 -I ${zig_dir}/lib/libc/include/any-windows-any")
set(CMAKE_OBJDUMP llvm-objdump-14)

set(CMAKE_FIND_ROOT_PATH ${zig_dir}/lib/libc/include/any-windows-any)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)

# Zig's driver takes the subsystem as a linker option, not as -mwindows or
# -mconsole: the rules CMake would use are replaced after its platform files.
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/zig-aarch64-windows-rules.cmake)

# Zig links its C and C++ runtimes in statically; release builds are stripped.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_RELEASE_INIT "-s")
  set(CMAKE_${kind}_LINKER_FLAGS_MINSIZEREL_INIT "-s")
endforeach()

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-arm64.sh)
