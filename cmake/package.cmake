# The Debian package, made by `make deb` (scripts/make-deb.sh runs CPack):
# what `make install` puts under /usr, laid out as Debian wants it by
# cmake/deb-layout.cmake, with its dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallocalc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The TalloCalc developers")
set(CPACK_PACKAGE_CONTACT "The TalloCalc developers <tallocalc@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pointer table calculator for game music rippers")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "TalloCalc turns a pointer table copied out of a game's music data into a\n"
    "table of tracks (start, end, number and size of each) and writes it into\n"
    "a plain-text report. tallocalc is the keyboard-driven window tool;\n"
    "tallocalc-report does the same from the command line, reads tables\n"
    "straight from game files through a console's address map, writes CSV,\n"
    "TSV or JSON, cuts the tracks out and draws the bank.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb-layout.cmake)
set(CPACK_TALLOCALC_SOURCE_DIR ${CMAKE_SOURCE_DIR})
include(CPack)
