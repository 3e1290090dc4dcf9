# Desktop integration and the Debian package (`make package`, or `cmake --build build --target
# package`): the desktop entry, the icon at every size a desktop asks for, the software-centre
# metainfo and the man pages, installed beside the two programs.

set(TINTAVO_DIST ${PROJECT_SOURCE_DIR}/dist)
set(TINTAVO_DESKTOP_ID orvane-tintavo)

# The desktop entry. It makes the program one of the installed programs, under the name the
# installed test looks for; its TryExec names the installed program file, so that another copy
# of the program on the same machine (a build tree, a copy on a removable drive) still runs
# portable. The prefix is only known when installing (CPack installs under its own), so the
# line is written then.
install(CODE "
  set(TINTAVO_DESKTOP_SOURCE \"${TINTAVO_DIST}/${TINTAVO_DESKTOP_ID}.desktop\")
  set(TINTAVO_DESKTOP_DIR \"${CMAKE_INSTALL_DATADIR}/applications\")
  set(TINTAVO_PROGRAM_DIR \"${CMAKE_INSTALL_BINDIR}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")")

install(FILES ${TINTAVO_DIST}/${TINTAVO_DESKTOP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Bitmap icons for the desktops and docks that do not draw the SVG, rendered from it.
find_program(TINTAVO_RSVG_CONVERT rsvg-convert)
if(TINTAVO_RSVG_CONVERT)
  set(icons)
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps/${TINTAVO_DESKTOP_ID}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps
      COMMAND ${TINTAVO_RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
              ${TINTAVO_DIST}/${TINTAVO_DESKTOP_ID}.svg
      DEPENDS ${TINTAVO_DIST}/${TINTAVO_DESKTOP_ID}.svg
      COMMENT "Icon ${size}x${size}"
      VERBATIM)
    list(APPEND icons ${png})
  endforeach()
  add_custom_target(tintavo_icons ALL DEPENDS ${icons})
  install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
else()
  message(WARNING "rsvg-convert (Debian package librsvg2-bin) not found: only the SVG icon is "
                  "installed")
endif()

# The version shown by the metainfo and the man pages is the project's, written in at configure
# time so that the one version above is the only one to change.
configure_file(${TINTAVO_DIST}/example.orvane.Tintavo.metainfo.xml
               ${CMAKE_BINARY_DIR}/dist/example.orvane.Tintavo.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dist/example.orvane.Tintavo.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The changelog is history, so it is not written from the version: its newest entry must name
# it, or the package would claim a release the changelog does not describe.
file(STRINGS ${TINTAVO_DIST}/debian/changelog TINTAVO_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT TINTAVO_CHANGELOG_TOP MATCHES "^tintavo \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "dist/debian/changelog: the newest entry is \"${TINTAVO_CHANGELOG_TOP}\", "
                      "not version ${PROJECT_VERSION}: add an entry for it")
endif()

# Man pages and the changelog go in compressed as Debian wants them: gzip -9n keeps no name
# and no time stamp, so the package is the same byte for byte at every build.
find_program(TINTAVO_GZIP gzip REQUIRED)
set(TINTAVO_MAN_PAGES tintavo.1)
if(EXISTS ${TINTAVO_DIST}/man/tintavo-cli.1)
  list(APPEND TINTAVO_MAN_PAGES tintavo-cli.1)
endif()
set(TINTAVO_COMPRESSED)
foreach(page ${TINTAVO_MAN_PAGES})
  configure_file(${TINTAVO_DIST}/man/${page} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  list(APPEND TINTAVO_COMPRESSED ${CMAKE_BINARY_DIR}/man/${page})
endforeach()
configure_file(${TINTAVO_DIST}/debian/changelog ${CMAKE_BINARY_DIR}/doc/changelog COPYONLY)
list(APPEND TINTAVO_COMPRESSED ${CMAKE_BINARY_DIR}/doc/changelog)
set(TINTAVO_GZIPPED)
foreach(file ${TINTAVO_COMPRESSED})
  add_custom_command(
    OUTPUT ${file}.gz
    COMMAND ${TINTAVO_GZIP} -9nf -k ${file}
    DEPENDS ${file}
    COMMENT "Compressing ${file}"
    VERBATIM)
  list(APPEND TINTAVO_GZIPPED ${file}.gz)
endforeach()
add_custom_target(tintavo_compressed_docs ALL DEPENDS ${TINTAVO_GZIPPED})

# The man pages and the shell completion. The tool's own page and completion are installed
# here only, never from tools/cli, so that each file has one install rule.
foreach(page ${TINTAVO_MAN_PAGES})
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
if(EXISTS ${TINTAVO_DIST}/bash-completion/tintavo-cli)
  install(FILES ${TINTAVO_DIST}/bash-completion/tintavo-cli
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()
install(FILES ${TINTAVO_DIST}/debian/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tintavo)

# The Debian package. Its library dependencies are read from the programs (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tintavo)
set(CPACK_PACKAGE_VENDOR Orvane)
set(CPACK_PACKAGE_CONTACT "Orvane <support@orvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "colour-keep photo program")
# Each line of the description within 80 columns, as dpkg and lintian want them.
set(CPACK_PACKAGE_DESCRIPTION
    "Tintavo turns a photograph into a colour-keep picture: click the colour to\n"
    "keep, set the red, green and blue thresholds, and every pixel near that\n"
    "colour keeps it while the rest turns grey. The package holds the window\n"
    "program and tintavo-cli, which applies the same colour keep to files, for\n"
    "batches and scripts.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL https://www.orvane.example)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
