# The Debian package: `cpack -G DEB` in the build folder. It holds what `cmake --install` puts
# under /usr; the desktop's MIME, icon and menu caches are refreshed by the triggers of the
# packages that own them.
# The package is made from what is built: packing builds nothing, so it can run while the
# programs are in use (the tests make it beside the others).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(CPACK_PACKAGE_NAME kleckso)
set(CPACK_PACKAGE_VENDOR "KLECKSO")
set(CPACK_PACKAGE_CONTACT "The KLECKSO developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small freehand painting program in sixteen colours")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KLECKSO is a small freehand painting program with a German user interface: \
draw with the mouse in sixteen colours, save and load pictures (.KL!), \
convert them to PNG and back. File managers show a preview of every picture \
and open it in KLECKSO.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link against (SDL2, libpng, the C++ runtime), as dpkg finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Printing loads CUPS's library only when the classroom switches it on.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "shared-mime-info, desktop-file-utils, hicolor-icon-theme, libcups2")

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR TGZ)
include(CPack)
