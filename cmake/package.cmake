# package.cmake - what a Windows build ships: `cmake --install` puts the two
# launchers, jvmstub-stamp.exe, a README made for the archive and the licence side
# by side in the prefix, with the pages for packagers in docs/ (not the source
# tree's README and notes, which name scripts and tests the archive lacks), and
# `cpack` (the target `package`) packs the same files into
# jvmstub-<version>-win64.zip, -win32.zip or -winarm64.zip in the build folder.

install(TARGETS launcher launcher-console jvmstub-stamp RUNTIME DESTINATION .)
install(FILES LICENSE DESTINATION .)
install(FILES cmake/archive-README.md DESTINATION . RENAME README.md)
install(FILES docs/shipping.md docs/stamp.md docs/settings.md docs/runtimes.md docs/windows.md docs/messagebox.png
        DESTINATION docs)

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "ARM64")
  set(package_kind arm64)
else()
  math(EXPR package_kind "${CMAKE_SIZEOF_VOID_P} * 8")
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME jvmstub)
# jvmstub's own version, whatever JVMSTUB_VERSION writes into the launchers.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME jvmstub-${PROJECT_VERSION}-win${package_kind})
include(CPack)

if(JVMSTUB_TESTS)
  # The archive made afresh into a folder of its own, its names and programs checked.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME ReleaseArchive
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/package/archive.py
                   --cpack ${CMAKE_CPACK_COMMAND} --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake
                   --out ${PROJECT_BINARY_DIR}/package-test --version ${PROJECT_VERSION}
                   --kind ${package_kind} --source ${PROJECT_SOURCE_DIR})
endif()
