# QINGHE_RUNTIME: the shared libraries the program runs on, with where they
# come from, compiled into the program (services/app_runtime.cpp.in). A copy
# that updates itself replaces only its executable; it refuses a published
# build whose runtime differs from its own, which would not start beside the
# libraries it has.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  # The DLLs and plugins windows/deploy.sh puts beside qinghe.exe, each with
  # the cache folder it comes from: library and Debian version. (Its other
  # files, Qt's translations, do not decide whether the program starts.)
  set(_deploy ${CMAKE_SOURCE_DIR}/windows/deploy.sh)
  execute_process(COMMAND ${_deploy} --list OUTPUT_VARIABLE _files RESULT_VARIABLE _rc
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "windows/deploy.sh --list failed")
  endif()
  string(REPLACE "\n" ";" _files "${_files}")
  set(_origins)
  foreach(_line IN LISTS _files)
    string(REGEX MATCH "^([^ ]+) (.*)$" _ "${_line}")
    set(_name ${CMAKE_MATCH_1})
    set(_source ${CMAKE_MATCH_2})
    if(NOT _name MATCHES "\\.dll$")
      continue()
    endif()
    # The cache folder (one of the toolchain's find roots) that holds it.
    set(_origin "")
    foreach(_prefix IN LISTS CMAKE_FIND_ROOT_PATH)
      string(FIND "${_source}" "${_prefix}/" _at)
      if(_at EQUAL 0)
        get_filename_component(_origin ${_prefix} NAME)
      endif()
    endforeach()
    if(_origin STREQUAL "")
      message(FATAL_ERROR "${_name} comes from none of the Windows libraries: ${_source}")
    endif()
    if(NOT _origin IN_LIST _origins)
      list(APPEND _origins ${_origin})
    endif()
    list(APPEND _names_${_origin} ${_name})
  endforeach()
  set(QINGHE_RUNTIME "")
  foreach(_origin IN LISTS _origins)
    list(JOIN _names_${_origin} " " _names)
    string(APPEND QINGHE_RUNTIME "${_origin}: ${_names}; ")
  endforeach()
  string(REGEX REPLACE "; $" "" QINGHE_RUNTIME "${QINGHE_RUNTIME}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_deploy})
else()
  # Every shared library the program links (its NEEDED entries; a test
  # compares them), by soname, with the version built against: the version
  # of the C library too, whose symbols a build may need newer.
  pkg_check_modules(_rt_crypto QUIET libcrypto)
  pkg_check_modules(_rt_zlib QUIET zlib)
  pkg_check_modules(_rt_xcb QUIET xcb)
  execute_process(COMMAND getconf GNU_LIBC_VERSION OUTPUT_VARIABLE _libc
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0 OR NOT _libc MATCHES "^glibc [0-9.]+$")
    message(FATAL_ERROR "cannot tell the C library's version (getconf GNU_LIBC_VERSION: ${_libc})")
  endif()
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    set(_loader ld-linux-x86-64.so.2)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(_loader ld-linux-aarch64.so.1)
  else()
    message(FATAL_ERROR "the dynamic loader of ${CMAKE_SYSTEM_PROCESSOR} is not known here")
  endif()
  set(QINGHE_RUNTIME "Qt ${Qt6_VERSION}: libQt6Core.so.6 libQt6Gui.so.6 libQt6Widgets.so.6 \
libQt6PrintSupport.so.6; Connector/C ${MARIADB_VERSION}: libmariadb.so.3; \
libzip ${LIBZIP_VERSION}: libzip.so.4; libsodium ${SODIUM_VERSION}: libsodium.so.23; \
OpenSSL ${_rt_crypto_VERSION}: libcrypto.so.3; zlib ${_rt_zlib_VERSION}: libz.so.1; \
libxcb ${_rt_xcb_VERSION}: libxcb.so.1; \
${_libc}: libc.so.6 libm.so.6 ${_loader}; \
${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}: libstdc++.so.6 libgcc_s.so.1")
endif()
if(QINGHE_RUNTIME MATCHES "[{}\"\\\\]")
  message(FATAL_ERROR "the runtime text may hold no braces, quotes or backslashes: ${QINGHE_RUNTIME}")
endif()
message(STATUS "Runtime: ${QINGHE_RUNTIME}")
