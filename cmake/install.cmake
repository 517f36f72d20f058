# What `cmake --install` puts under the prefix, and the Debian package `cpack -G DEB` makes of
# it. The protocol batch files are ready-made ones for lrzsz: a sysop copies them into the
# door's directory, where the door looks for them first.
install(TARGETS parcelon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/parcelon.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
file(GLOB parcelon_protocol_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/demo/protocols/*.BAT)
install(PROGRAMS ${parcelon_protocol_files}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/parcelon/protocols)
# The sysop's documents; docs/ARCHITECTURE.md is a map of the code, for its developers.
file(GLOB parcelon_documents CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
list(FILTER parcelon_documents EXCLUDE REGEX "/ARCHITECTURE\\.md$")
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${parcelon_documents}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME parcelon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Parcelon developers" CACHE STRING "The package's maintainer")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "file exchange door for bulletin-board systems")
set(CPACK_PACKAGE_DESCRIPTION
    "A door program for bulletin-board systems: a caller leaves a file and a short message \
for another user of the board, the addressee finds it waiting and holds, kills or downloads \
it. Transfers run through the sysop's X/Y/Zmodem protocol programs (lrzsz), started from \
batch files; a nightly maintenance run purges delivered, killed and expired messages.")
# A Debian package installs under /usr whatever prefix the build was configured with (a
# plain build's is /usr/local); the door finds its documents beside its own binary.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS lrzsz)
include(CPack)
