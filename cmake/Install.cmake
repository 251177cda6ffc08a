# The installed program. Its resources are linked in, so it needs nothing
# beside it.
#
# Linux: where a distribution puts a program (GNUInstallDirs: bin/, the manual
# page under share/man/man1 and the documentation under share/doc/<package>),
# with the copyright and the compressed change log that a Debian package
# carries there.
# Windows: one folder, as a program is handed out there: MeronvalSync.exe
# with its README beside it, as README.txt with CRLF line ends and a UTF-8
# byte order mark, which every Notepad opens as it is (the zip and the msi
# carry the same folder).
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS MeronvalSync RUNTIME DESTINATION .)
  # Made when CMake configures; an edited README.md configures again.
  file(READ ${PROJECT_SOURCE_DIR}/README.md readme_text)
  string(REPLACE "\r\n" "\n" readme_text "${readme_text}")
  string(REPLACE "\n" "\r\n" readme_text "${readme_text}")
  string(ASCII 239 187 191 utf8_bom)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/README.txt "${utf8_bom}${readme_text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
else()
  set(MERONVAL_PACKAGE_NAME meronvalsync)
  set(MERONVAL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${MERONVAL_PACKAGE_NAME})
  install(TARGETS MeronvalSync RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
    DESTINATION ${MERONVAL_DOC_DIR})

  # gzip -n: no name or time stamp inside, so the same text makes the same
  # bytes. The change log and the manual page are installed compressed, as
  # Debian's policy has them.
  find_program(MERONVAL_GZIP gzip REQUIRED)
  function(meronval_gzip source output)
    add_custom_command(OUTPUT ${output}
      COMMAND ${MERONVAL_GZIP} -9nc ${source} > ${output}
      DEPENDS ${source}
      VERBATIM)
  endfunction()
  set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  set(manpage_gz ${CMAKE_CURRENT_BINARY_DIR}/MeronvalSync.1.gz)
  meronval_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${changelog_gz})
  meronval_gzip(${PROJECT_SOURCE_DIR}/packaging/man/MeronvalSync.1 ${manpage_gz})
  add_custom_target(meronval_compressed_docs ALL DEPENDS ${changelog_gz} ${manpage_gz})
  install(FILES ${changelog_gz} DESTINATION ${MERONVAL_DOC_DIR})
  install(FILES ${manpage_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
