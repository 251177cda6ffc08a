# Packages of the installed program (cpack in the build folder; scripts/package
# makes them all): a Debian package of the Linux build; a zip and a Windows
# Installer package of the Windows one.
set(CPACK_PACKAGE_NAME MeronvalSync)
set(CPACK_PACKAGE_VENDOR "MERONVAL")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher that mirrors the MERONVAL libraries before the program starts")
set(CPACK_PACKAGE_CONTACT "MeronvalSync maintainers <meronvalsync@meronval.example>")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
# Folders in the package are created 0755 whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME MeronvalSync-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  # The .msi: cpack installs the program into a staging folder, as for the
  # zip, and packaging/windows/wixl-package.cmake compiles
  # packaging/windows/MeronvalSync.wxs over it with wixl (msitools), which
  # builds Windows Installer packages on Linux.
  find_program(MERONVAL_WIXL wixl)
  if(MERONVAL_WIXL)
    list(APPEND CPACK_GENERATOR External)
    set(CPACK_EXTERNAL_ENABLE_STAGING ON)
    set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/packaging/windows/wixl-package.cmake)
    set(CPACK_MERONVAL_WIXL ${MERONVAL_WIXL})
    set(CPACK_MERONVAL_WXS ${PROJECT_SOURCE_DIR}/packaging/windows/MeronvalSync.wxs)
  else()
    message(STATUS "wixl not found (Debian package wixl): cpack makes the zip only, no .msi")
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_NAME ${MERONVAL_PACKAGE_NAME})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The summary above is the synopsis line; this is the text below it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "MeronvalSync runs in front of the MERONVAL product's main program. It
mirrors the product's library folder (and optionally its report folder)
one way from a source folder, often a network share, into the local
installation, shows a splash window with a one-line status text while it
works, and then starts the main program with the rest of its own command
line. Without a display it writes the status line to standard error.")
endif()

include(CPack)
