# check-launcher.cmake - checks a built launcher program is fit to ship: a program
# of the expected subsystem (GUI or CONSOLE) that imports only DLLs every Windows
# has, small, carrying its manifest and version.
# cmake -DEXE=launcher.exe -DSUBSYSTEM=GUI|CONSOLE -DOBJDUMP=<objdump> -DWINDRES=<windres>
#       [-DMAX_SIZE=98304] [-DICON=app.ico] -P check-launcher.cmake
# An icon's images are the packager's, not the launcher's: the program may be
# larger by the icon file's size and a file-alignment block.

cmake_minimum_required(VERSION 3.21)
if(NOT MAX_SIZE)
  set(MAX_SIZE 98304)
endif()
if(ICON)
  file(SIZE "${ICON}" icon_size)
  math(EXPR MAX_SIZE "${MAX_SIZE} + ${icon_size} + 512")
endif()
# The subsystem field of the PE optional header, as objdump prints it.
if(SUBSYSTEM STREQUAL "GUI")
  set(subsystem 00000002)
elseif(SUBSYSTEM STREQUAL "CONSOLE")
  set(subsystem 00000003)
else()
  message(FATAL_ERROR "SUBSYSTEM must be GUI or CONSOLE, not '${SUBSYSTEM}'")
endif()
set(allowed ADVAPI32.DLL KERNEL32.DLL USER32.DLL MSVCRT.DLL)

execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} could not read ${EXE}")
endif()

set(problems "")
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${headers}")
string(REPLACE "DLL Name: " "" imports "${lines}")
foreach(dll IN LISTS imports)
  string(TOUPPER "${dll}" name) # DLL names are compared without regard to case
  if(NOT name IN_LIST allowed)
    string(APPEND problems "\n  imports ${dll}")
  endif()
endforeach()
if(NOT imports)
  string(APPEND problems "\n  no import table found")
endif()

string(REGEX MATCH "\nSubsystem[\t ]+([0-9a-f]+)" found "${headers}")
if(NOT CMAKE_MATCH_1 STREQUAL subsystem)
  string(APPEND problems "\n  subsystem '${CMAKE_MATCH_1}', expected ${subsystem} (${SUBSYSTEM})")
endif()

file(SIZE ${EXE} size)
if(size GREATER_EQUAL MAX_SIZE)
  string(APPEND problems "\n  ${size} bytes, not under ${MAX_SIZE}")
endif()

# GNU windres reads a program's resources back as a script; LLVM's cannot, and
# its llvm-readobj lists them instead (each type, then its names).
get_filename_component(windres_name "${WINDRES}" NAME)
if(windres_name MATCHES "^llvm-windres")
  string(REPLACE "llvm-windres" "llvm-readobj" readobj "${WINDRES}")
  execute_process(COMMAND ${readobj} --coff-resources ${EXE} OUTPUT_VARIABLE resources RESULT_VARIABLE failed)
  set(manifest "Type: MANIFEST \\(ID 24\\) \\[[^]]*Name: \\(ID 1\\)")
  set(version "Type: VERSIONINFO \\(ID 16\\) \\[[^]]*Name: \\(ID 1\\)")
else()
  execute_process(COMMAND ${WINDRES} -i ${EXE} -O rc OUTPUT_VARIABLE resources RESULT_VARIABLE failed)
  set(manifest "\n1 24 /\\* RT_MANIFEST")
  set(version "\n1 VERSIONINFO")
endif()
if(failed OR NOT resources MATCHES "${manifest}")
  string(APPEND problems "\n  no application manifest")
endif()
if(NOT resources MATCHES "${version}")
  string(APPEND problems "\n  no version information")
endif()

if(problems)
  message(FATAL_ERROR "${EXE}:${problems}")
endif()
string(REPLACE ";" " " imports "${imports}")
message(STATUS "${EXE}: ${size} bytes, imports ${imports}")
