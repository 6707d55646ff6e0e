# zig-aarch64-windows-rules.cmake - read by CMake after its platform files for
# the ARM64 Windows build (cmake/zig-aarch64-windows.cmake): the subsystem of a
# program as Zig's driver takes it (it ignores -mwindows and -mconsole).
foreach(lang C CXX)
  set(CMAKE_${lang}_CREATE_WIN32_EXE "-Wl,--subsystem,windows")
  set(CMAKE_${lang}_CREATE_CONSOLE_EXE "-Wl,--subsystem,console")
endforeach()
