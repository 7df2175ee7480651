# The hardening Debian builds its own packages with, from dpkg-buildflags:
# stack protector, fortified functions, format checks, read-only relocations
# and immediate binding (Debian's compiler makes position-independent
# executables by itself). Every Linux build that is not a Debug or sanitizer
# build takes them, so the tests run what the package ships.
#
# The file-path fixes of dpkg-buildflags are left out: they put the checkout's
# absolute path on every compiler command line, and the compiler cache then
# shares nothing between checkouts; the packaged binaries carry no debug
# information anyway.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(WARNING "dpkg-buildflags (package dpkg-dev) not found: building with a fixed set of "
                  "hardening flags instead")
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  return()
endif()

set(_qinghe_dpkg_options "hardening=+all reproducible=-fixfilepath,-fixdebugpath")
foreach(_var CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${_qinghe_dpkg_options}"
            ${DPKG_BUILDFLAGS} --get ${_var}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE _qinghe_${_var} OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${_var} failed")
  endif()
endforeach()
# As debhelper hands them to CMake: before the build type's own flags, whose
# optimisation level wins.
string(APPEND CMAKE_C_FLAGS " ${_qinghe_CPPFLAGS} ${_qinghe_CFLAGS}")
string(APPEND CMAKE_CXX_FLAGS " ${_qinghe_CPPFLAGS} ${_qinghe_CXXFLAGS}")
foreach(_kind EXE SHARED MODULE)
  string(APPEND CMAKE_${_kind}_LINKER_FLAGS " ${_qinghe_LDFLAGS}")
endforeach()
message(STATUS "Hardening from dpkg-buildflags: ${_qinghe_CPPFLAGS} ${_qinghe_CXXFLAGS} "
               "${_qinghe_LDFLAGS}")
