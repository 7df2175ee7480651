# Run by CPack after it has made the Debian package (CPACK_POST_BUILD_SCRIPTS):
# packs it again the way Debian's own tools make a package reproducible. The
# same build and stamp then give the same .deb, byte for byte: every file
# dated at the stamp (SOURCE_DATE_EPOCH, also in the ar headers), owned by
# root, in sorted order. (CPack dates each file when it installs it and each
# member when it packs.)
foreach(_deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _deb MATCHES "\\.deb$")
    continue()
  endif()
  set(_tree "${_deb}.tree")
  file(REMOVE_RECURSE "${_tree}")
  execute_process(
    COMMAND sh -c "umask 022 && dpkg-deb -R \"$0\" \"$1\" && \
find \"$1\" -exec touch --no-dereference --date=@$2 {} + && \
SOURCE_DATE_EPOCH=$2 dpkg-deb --root-owner-group -Zxz --build \"$1\" \"$0\" >/dev/null"
            "${_deb}" "${_tree}" "${CPACK_QINGHE_SOURCE_DATE_EPOCH}"
    RESULT_VARIABLE _rc)
  file(REMOVE_RECURSE "${_tree}")
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "could not pack ${_deb} again reproducibly")
  endif()
endforeach()
