# The Windows zip, velktag-VERSION-win64.zip: velktag.exe and the man page
# as text (velktag.txt), side by side at its top.
find_program(GROFF groff REQUIRED)
find_program(COL col REQUIRED)
set(VELKTAG_MANUAL_TEXT ${CMAKE_BINARY_DIR}/velktag.txt)
# UTF-8 with CR LF line ends and no hyphenation, for any Windows editor.
add_custom_command(OUTPUT ${VELKTAG_MANUAL_TEXT}
  COMMAND sh -c "'${GROFF}' -man -rHY=0 -Tutf8 -P-c \"$1\" | LC_ALL=C.UTF-8 '${COL}' -bx | sed 's/$/\\r/' > \"$2\""
          sh ${CMAKE_SOURCE_DIR}/man/velktag.1 ${VELKTAG_MANUAL_TEXT}
  DEPENDS ${CMAKE_SOURCE_DIR}/man/velktag.1
  VERBATIM)
add_custom_target(velktag_manual_text ALL DEPENDS ${VELKTAG_MANUAL_TEXT})

install(TARGETS velktag RUNTIME DESTINATION .)
install(FILES ${VELKTAG_MANUAL_TEXT} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGING_INSTALL_PREFIX "")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
