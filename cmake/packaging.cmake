# Installation and the Debian package: `cmake --build build --target package`
# writes qinghe_<version>_amd64.deb into the build folder.

include(GNUInstallDirs)

install(TARGETS qinghe qinghe-sign RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A release signs the program as it is installed, after CPack has stripped it
# (stripping would drop the signature's trailer): QINGHE_SIGN_KEY names the
# secret key file. qinghe-sign of the same build signs for its own stamp.
# Stripped as Debian strips its own programs: without the compiler's notes
# (.comment, .note) either.
set(_sign_code [[
  set(_bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@")
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(
      COMMAND "@CMAKE_STRIP@" --remove-section=.comment --remove-section=.note
              "${_bin}/qinghe" "${_bin}/qinghe-sign"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
  if(NOT "$ENV{QINGHE_SIGN_KEY}" STREQUAL "")
    execute_process(
      COMMAND "$<TARGET_FILE:qinghe-sign>" sign "$ENV{QINGHE_SIGN_KEY}" "${_bin}/qinghe"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
]])
string(CONFIGURE "${_sign_code}" _sign_code @ONLY)
install(CODE "${_sign_code}")
install(FILES resources/qinghe.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/icons/qinghe.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Beside the SVG the sizes menus and software centres ask for, drawn from it
# when the program's own icon is (app/CMakeLists.txt).
foreach(side 48 128 256)
  install(FILES ${CMAKE_BINARY_DIR}/app/icons/qinghe-${side}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${side}x${side}/apps RENAME qinghe.png)
endforeach()

# Who to write to about the program and its package: the Maintainer field, the
# copyright file's Upstream-Contact and the AppStream update contact. The
# company's own role address; a site that packages for itself sets its own.
set(QINGHE_CONTACT "澜岳实业有限公司 <qinghe@lanyue.cn>"
    CACHE STRING "Name <address> of the package's maintainer and the program's contact")
if(NOT QINGHE_CONTACT MATCHES "^([^<]*[^< ]) <([^<>@ ]+@[^<> ]+)>$")
  message(FATAL_ERROR "QINGHE_CONTACT \"${QINGHE_CONTACT}\" is not of the form: Name <address>")
endif()
set(QINGHE_VENDOR "${CMAKE_MATCH_1}")
set(QINGHE_CONTACT_ADDRESS "${CMAKE_MATCH_2}")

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
set(QINGHE_DEB_MAINTAINER "${QINGHE_CONTACT}")
# The changelog's date is the stamp's, so a package does not change with the
# day it is built on.
string(REGEX REPLACE "^([0-9]+-[0-9]+-[0-9]+) ([0-9:]+).*$" "\\1T\\2" _stamp "${APP_VERSION}")
execute_process(COMMAND date -u -R -d "${_stamp}Z" OUTPUT_VARIABLE QINGHE_DEB_DATE
                OUTPUT_STRIP_TRAILING_WHITESPACE)
# Every file of the package is dated at the stamp as well.
execute_process(COMMAND date -u +%s -d "${_stamp}Z" OUTPUT_VARIABLE CPACK_QINGHE_SOURCE_DATE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(resources/debian/changelog.in ${QINGHE_PACKAGE_FILES}/changelog @ONLY)
# The copyright file names the library compiled in whole, at its version.
set(QINGHE_JSON_VERSION ${nlohmann_json_VERSION})
configure_file(resources/debian/copyright.in ${QINGHE_PACKAGE_FILES}/copyright @ONLY)

# AppStream metadata, for software centres: the release is the package's.
set(QINGHE_APPSTREAM_ID cn.lanyue.qinghe)
string(REGEX REPLACE "^([0-9]+-[0-9]+-[0-9]+) .*$" "\\1" QINGHE_RELEASE_DATE "${APP_VERSION}")
configure_file(resources/qinghe.metainfo.xml.in
               ${QINGHE_PACKAGE_FILES}/${QINGHE_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${QINGHE_PACKAGE_FILES}/${QINGHE_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The guides (Chinese) for operators and administrators, the site file, TLS,
# Windows, releases and the benchmarks (the sizing figures) in full, with what they link: the manual's pictures and
# the Windows build's notes, which land below the documents' folder.
set(QINGHE_GUIDES 管理员指南.md 操作说明.md site-settings.md tls.md windows.md releases.md
  benchmarks.md)
set(_guides)
foreach(guide ${QINGHE_GUIDES})
  set(_out ${QINGHE_PACKAGE_FILES}/doc/${guide})
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/docs/${guide} -DOUT=${_out}
            -P ${CMAKE_SOURCE_DIR}/cmake/doc_links.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/${guide} ${CMAKE_SOURCE_DIR}/cmake/doc_links.cmake VERBATIM)
  list(APPEND _guides ${_out})
endforeach()
file(GLOB QINGHE_MANUAL_PICTURES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/images/*.png)

set(_gz)
foreach(page qinghe.1 qinghe-sign.1)
  qinghe_gzip(${CMAKE_SOURCE_DIR}/resources/man/${page} ${QINGHE_PACKAGE_FILES}/${page}.gz)
  list(APPEND _gz ${QINGHE_PACKAGE_FILES}/${page}.gz)
  install(FILES ${QINGHE_PACKAGE_FILES}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
qinghe_gzip(${QINGHE_PACKAGE_FILES}/changelog ${QINGHE_PACKAGE_FILES}/changelog.gz)
list(APPEND _gz ${QINGHE_PACKAGE_FILES}/changelog.gz)
add_custom_target(qinghe_package_files ALL DEPENDS ${_gz} ${_guides})

set(_doc ${CMAKE_INSTALL_DATADIR}/doc/qinghe)
install(FILES ${QINGHE_PACKAGE_FILES}/changelog.gz ${QINGHE_PACKAGE_FILES}/copyright
              ${_guides} DESTINATION ${_doc})
install(FILES ${QINGHE_MANUAL_PICTURES} DESTINATION ${_doc}/images)
install(FILES windows/README.md DESTINATION ${_doc}/windows)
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
    "fonts-arphic-ukai, fonts-arphic-uming, fonts-liberation2, adduser, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups, printer-driver-cups-pdf")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/resources/debian/postinst
    ${CMAKE_SOURCE_DIR}/resources/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/reproducible_deb.cmake)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
