# CMake toolchain for the Windows x86-64 build, cross-compiled on Debian 12
# with MinGW-w64 (posix threads, for std::thread and std::mutex).
#
#   windows/toolchain.sh          # once: builds the libraries into the cache
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=windows/mingw-w64-x86_64.cmake
#
# The libraries come only from the cache that windows/toolchain.sh fills
# (QINGHE_WINDOWS_CACHE, default ~/.cache/qinghe-windows); the host's own
# libraries and .pc files must never leak into a Windows link.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_qinghe_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_qinghe_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_qinghe_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_qinghe_triple}-windres)
# CMake cannot derive the binutils prefix from a "-posix" compiler name.
set(CMAKE_AR ${_qinghe_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_qinghe_triple}-ranlib CACHE FILEPATH "")
set(CMAKE_NM ${_qinghe_triple}-nm CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${_qinghe_triple}-objdump CACHE FILEPATH "")
set(CMAKE_STRIP ${_qinghe_triple}-strip CACHE FILEPATH "")

# The MinGW runtime (libgcc, libstdc++, winpthread) is linked into every
# executable and DLL, so a Windows installer ships no compiler DLLs. The
# Windows import libraries are archives too, so -static is harmless for them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

if(DEFINED ENV{QINGHE_WINDOWS_CACHE} AND NOT "$ENV{QINGHE_WINDOWS_CACHE}" STREQUAL "")
  set(QINGHE_WINDOWS_CACHE "$ENV{QINGHE_WINDOWS_CACHE}")
else()
  set(QINGHE_WINDOWS_CACHE "$ENV{HOME}/.cache/qinghe-windows")
endif()

# windows/toolchain.sh writes the exact prefixes of the versions it built.
set(QINGHE_WINDOWS_PREFIXES "")
if(EXISTS "${QINGHE_WINDOWS_CACHE}/prefixes.cmake")
  include("${QINGHE_WINDOWS_CACHE}/prefixes.cmake")
elseif(NOT QINGHE_WINDOWS_BOOTSTRAP)
  message(FATAL_ERROR "No Windows libraries in ${QINGHE_WINDOWS_CACHE}: run windows/toolchain.sh first")
endif()

set(CMAKE_FIND_ROOT_PATH ${QINGHE_WINDOWS_PREFIXES} /usr/${_qinghe_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the cache's .pc files; their paths are absolute.
set(_qinghe_pc_dirs "")
foreach(_p IN LISTS QINGHE_WINDOWS_PREFIXES)
  list(APPEND _qinghe_pc_dirs "${_p}/lib/pkgconfig" "${_p}/share/pkgconfig")
endforeach()
string(REPLACE ";" ":" _qinghe_pc_dirs "${_qinghe_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_qinghe_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_EXECUTABLE pkg-config CACHE FILEPATH "")

# moc, rcc and uic are the host's (qt6-base-dev-tools, the same 6.4.2).
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# ctest runs the Windows test programs under Wine, in the cache's own Wine
# prefix and with the libraries' DLL folders on WINEPATH.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
