# What `cmake --install` puts where, and so what the packages hold.
include(GNUInstallDirs)

# Directories made on the way get rwxr-xr-x, not group-writable ones under a
# umask of 002 (a stricter umask still narrows them: tools/make-packages sets 022).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # The .zip: comb.exe with its notes in one folder.
  install(TARGETS comb RUNTIME DESTINATION .)
  install(FILES doc/USAGE.txt DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  return()
endif()

install(TARGETS comb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The license in Debian's machine-readable copyright format: the text of
# LICENSE from its permission notice on, each line indented, blank lines as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(FIND "${license_text}" "Permission is hereby granted" notice_start)
if(notice_start LESS 0)
  message(FATAL_ERROR "LICENSE has no permission notice")
endif()
string(SUBSTRING "${license_text}" ${notice_start} -1 license_text)
string(STRIP "${license_text}" license_text)
string(REPLACE "\n" "\n " license_text " ${license_text}")
string(REPLACE "\n \n" "\n .\n" COMB_LICENSE_PARAGRAPH "${license_text}")
configure_file(packaging/copyright.in copyright @ONLY)

# The manual page and the changelog go in compressed, as Debian has them
# (-n: no name or time stamp, so the same sources give the same bytes).
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
  add_custom_command(OUTPUT comb.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/doc/comb.1 comb.1
    COMMAND ${GZIP_PROGRAM} -9nf comb.1
    DEPENDS doc/comb.1
    VERBATIM)
  add_custom_command(OUTPUT changelog.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog changelog
    COMMAND ${GZIP_PROGRAM} -9nf changelog
    DEPENDS packaging/changelog
    VERBATIM)
  add_custom_target(comb_docs ALL DEPENDS comb.1.gz changelog.gz)
  set(manual_page ${PROJECT_BINARY_DIR}/comb.1.gz)
  set(changelog ${PROJECT_BINARY_DIR}/changelog.gz)
else()
  set(manual_page doc/comb.1)
  set(changelog packaging/changelog)
endif()

install(FILES ${manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/copyright ${changelog}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
