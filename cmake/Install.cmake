# The installed program. Its resources are linked in, so it needs nothing
# beside it.
#
# Linux: where a distribution puts a program (GNUInstallDirs: bin/ and the
# documentation under share/doc/<package>), with the copyright and the
# compressed change log that a Debian package carries there.
# Windows: one folder, as a program is handed out there: MeronvalSync.exe
# with its README beside it.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS MeronvalSync RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
else()
  set(MERONVAL_PACKAGE_NAME meronvalsync)
  set(MERONVAL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${MERONVAL_PACKAGE_NAME})
  install(TARGETS MeronvalSync RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
    DESTINATION ${MERONVAL_DOC_DIR})

  # gzip -n: no name or time stamp inside, so the same log makes the same bytes.
  find_program(MERONVAL_GZIP gzip REQUIRED)
  set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${changelog_gz}
    COMMAND ${MERONVAL_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog_gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    VERBATIM)
  add_custom_target(meronval_changelog ALL DEPENDS ${changelog_gz})
  install(FILES ${changelog_gz} DESTINATION ${MERONVAL_DOC_DIR})
endif()
