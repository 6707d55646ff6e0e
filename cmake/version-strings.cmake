# version-strings.cmake - the texts in the version information of the Windows
# launchers, set at configure time so that the file's properties and Task Manager
# name the application instead of jvmstub. Each launcher gets a generated
# launcher-strings.rc of its own, which cmake/launcher.rc includes.

set(JVMSTUB_FILE_DESCRIPTION "Java application launcher" CACHE STRING
    "FileDescription of the launchers (the name Task Manager shows)")
set(JVMSTUB_PRODUCT_NAME "jvmstub" CACHE STRING "ProductName of the launchers")
set(JVMSTUB_COMPANY_NAME "" CACHE STRING "CompanyName of the launchers; none when empty")
set(JVMSTUB_LEGAL_COPYRIGHT "" CACHE STRING "LegalCopyright of the launchers; none when empty")
set(JVMSTUB_INTERNAL_NAME "launcher" CACHE STRING "InternalName of launcher.exe")
set(JVMSTUB_ORIGINAL_FILENAME "launcher.exe" CACHE STRING "OriginalFilename of launcher.exe")
set(JVMSTUB_CONSOLE_INTERNAL_NAME "launcher-console" CACHE STRING
    "InternalName of launcher-console.exe")
set(JVMSTUB_CONSOLE_ORIGINAL_FILENAME "launcher-console.exe" CACHE STRING
    "OriginalFilename of launcher-console.exe")
set(JVMSTUB_PRODUCT_VERSION "" CACHE STRING
    "ProductVersion text of the launchers, any text (5.6pre1); JVMSTUB_VERSION when empty")

# launcher_version_strings(NAME GUI|CONSOLE): the string values of NAME's version
# information, one VALUE line for each text that is not empty. The texts are
# written as resource-script strings: "" stands for a quote, \\ for a backslash,
# and the script is read as UTF-8.
function(launcher_version_strings name subsystem)
  set(own JVMSTUB_)
  if(subsystem STREQUAL "CONSOLE")
    set(own JVMSTUB_CONSOLE_)
  endif()
  set(product_version JVMSTUB_PRODUCT_VERSION)
  if(JVMSTUB_PRODUCT_VERSION STREQUAL "")
    set(product_version JVMSTUB_VERSION)
  endif()
  set(keys FileDescription ProductName CompanyName LegalCopyright InternalName OriginalFilename
           FileVersion ProductVersion)
  set(vars JVMSTUB_FILE_DESCRIPTION JVMSTUB_PRODUCT_NAME JVMSTUB_COMPANY_NAME
           JVMSTUB_LEGAL_COPYRIGHT ${own}INTERNAL_NAME ${own}ORIGINAL_FILENAME
           JVMSTUB_VERSION ${product_version})
  set(lines "")
  foreach(key var IN ZIP_LISTS keys vars)
    set(text "${${var}}")
    if(text STREQUAL "")
      continue()
    endif()
    # A line break would end the statement in the middle of the string.
    if(text MATCHES "[\r\n]")
      message(FATAL_ERROR "${var} must be a single line of text")
    endif()
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\"\"" text "${text}")
    string(APPEND lines "VALUE \"${key}\", \"${text}\"\n")
  endforeach()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}-resources)
  # One substitution, of the whole text: a value is never read as a template.
  file(CONFIGURE OUTPUT ${dir}/launcher-strings.rc CONTENT "@lines@" @ONLY)
  target_include_directories(${name} PRIVATE ${dir})
  # Not every generator sees the resource compiler's includes (Ninja does not).
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/cmake/launcher.rc APPEND PROPERTY
               OBJECT_DEPENDS ${dir}/launcher-strings.rc)
endfunction()
