# Installation and the Debian package: `cmake --build build --target package`
# writes qinghe_<version>_amd64.deb into the build folder.

include(GNUInstallDirs)

install(TARGETS qinghe qinghe-sign RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES resources/qinghe.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/icons/qinghe.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Compressed the way Debian wants them: no name or time in the gzip header, so
# the same sources give the same package.
set(QINGHE_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)
find_program(GZIP_PROGRAM gzip REQUIRED)
function(qinghe_gzip source target)
  add_custom_command(OUTPUT ${target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QINGHE_PACKAGE_FILES}
    COMMAND ${GZIP_PROGRAM} -9n -c ${source} > ${target}
    DEPENDS ${source} VERBATIM)
endfunction()

# A Debian version that sorts like the stamp: 2020-02-06 12:03:03 -> 20200206.120303.
string(REGEX REPLACE "^([0-9]+)-([0-9]+)-([0-9]+) ([0-9]+):([0-9]+):([0-9]+).*$"
       "\\1\\2\\3.\\4\\5\\6" QINGHE_DEB_VERSION "${APP_VERSION}")
if(NOT QINGHE_DEB_VERSION MATCHES "^[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "APP_VERSION \"${APP_VERSION}\" is not of the form yyyy-mm-dd hh:nn:ss")
endif()
if(QINGHE_APP_VERSION MATCHES "DEBUG")
  string(APPEND QINGHE_DEB_VERSION "+debug")
endif()
set(QINGHE_DEB_MAINTAINER "Qinghe developers <qinghe@lanyue.example.com>")
# The changelog's date is the stamp's, so a package does not change with the
# day it is built on.
string(REGEX REPLACE "^([0-9]+-[0-9]+-[0-9]+) ([0-9:]+).*$" "\\1T\\2" _stamp "${APP_VERSION}")
execute_process(COMMAND date -u -R -d "${_stamp}Z" OUTPUT_VARIABLE QINGHE_DEB_DATE
                OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(resources/debian/changelog.in ${QINGHE_PACKAGE_FILES}/changelog @ONLY)

# The site-settings section of the README, for administrators.
file(READ README.md _readme)
string(REGEX MATCH "## Site settings\n.*" _site "${_readme}")
string(REGEX REPLACE "\n## .*" "\n" _site "${_site}")
file(WRITE ${QINGHE_PACKAGE_FILES}/site-settings.md.new "${_site}")
configure_file(${QINGHE_PACKAGE_FILES}/site-settings.md.new ${QINGHE_PACKAGE_FILES}/site-settings.md
               COPYONLY)

set(_gz)
foreach(page qinghe.1 qinghe-sign.1)
  qinghe_gzip(${CMAKE_SOURCE_DIR}/resources/man/${page} ${QINGHE_PACKAGE_FILES}/${page}.gz)
  list(APPEND _gz ${QINGHE_PACKAGE_FILES}/${page}.gz)
  install(FILES ${QINGHE_PACKAGE_FILES}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
qinghe_gzip(${QINGHE_PACKAGE_FILES}/changelog ${QINGHE_PACKAGE_FILES}/changelog.gz)
list(APPEND _gz ${QINGHE_PACKAGE_FILES}/changelog.gz)
add_custom_target(qinghe_package_files ALL DEPENDS ${_gz})

set(_doc ${CMAKE_INSTALL_DATADIR}/doc/qinghe)
install(FILES ${QINGHE_PACKAGE_FILES}/changelog.gz resources/debian/copyright
              ${QINGHE_PACKAGE_FILES}/site-settings.md DESTINATION ${_doc})
install(FILES resources/site.ini.example DESTINATION ${_doc} RENAME site.ini)
# The folder of the site file; the administrator puts the file itself there.
install(DIRECTORY DESTINATION /etc/qinghe)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qinghe)
set(CPACK_PACKAGE_VERSION ${QINGHE_DEB_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bobbin inner-label printer of a yarn factory")
set(CPACK_PACKAGE_DESCRIPTION
    "青禾 prints one small label per spindle position of a covering machine or a\n\
rewinding machine, laid out on sheets of label stock. The operator types a\n\
machine number; the program fills the product details from the factory's\n\
MySQL databases, previews the sheets and prints all or the selected labels.\n\
Without the databases it prints from hand-typed entries.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QINGHE_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-arphic-ukai, fonts-arphic-uming, fonts-liberation2, passwd, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups, printer-driver-cups-pdf")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/resources/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
