# Copies a guide for /usr/share/doc/qinghe: cmake -DIN=... -DOUT=... -P doc_links.cmake.
# There the documents' folder is the top and the repository's other folders
# that they link lie below it (windows/README.md), so a link out of the
# documents' folder, ](../windows/README.md), becomes ](windows/README.md).
file(READ "${IN}" _text)
string(REPLACE "](../" "](" _text "${_text}")
file(WRITE "${OUT}" "${_text}")
