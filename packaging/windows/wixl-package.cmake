# Run by cpack's External generator (cmake/Packaging.cmake) once it has
# installed the Windows program into its staging folder: compiles
# MeronvalSync.wxs over that folder with wixl into
# <CPACK_PACKAGE_FILE_NAME>.msi, which cpack puts beside the zip.
#
# wixl reports some faults of a source (an attribute it does not know, a
# table row it drops) only as a warning and still makes a package, so
# anything it writes fails the package.
set(msi ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi)
# wixl finds a file relative to the folder it runs in, never by an absolute path.
file(RELATIVE_PATH source_dir ${CPACK_TOPLEVEL_DIRECTORY} ${CPACK_TEMPORARY_DIRECTORY})
foreach(file MeronvalSync.exe README.txt)
  if(NOT EXISTS ${CPACK_TEMPORARY_DIRECTORY}/${file})
    message(FATAL_ERROR "wixl-package: ${file} is not in the staged installation ${CPACK_TEMPORARY_DIRECTORY}")
  endif()
endforeach()
execute_process(
  COMMAND ${CPACK_MERONVAL_WIXL} -a x64 -D Version=${CPACK_PACKAGE_VERSION} -D SourceDir=${source_dir}
    -o ${msi} ${CPACK_MERONVAL_WXS}
  WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "wixl-package: wixl failed (${result}) on ${CPACK_MERONVAL_WXS}:\n${output}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${msi})
