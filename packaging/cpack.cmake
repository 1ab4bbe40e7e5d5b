# The Debian package of recplay: `cpack -G DEB` in the build folder (scripts/package.sh).
# It holds what the install rules in packaging/CMakeLists.txt install, under /usr; its
# Depends line comes from dpkg-shlibdeps, from the libraries the two programs load.

set(RECPLAY_PACKAGE_MAINTAINER "recplay developers <recplay@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME recplay)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${RECPLAY_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player for self-playing screen recordings")
# Lines of the long description stay under 80 characters, as Debian wants them; an empty
# line separates paragraphs.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "recplay plays player files: screen recordings appended to the player\n"
    "program, with the mouse pointer, click marks, an overlay text and sound.\n"
    "It opens a player file as data and never runs it.\n"
    "\n"
    "recpack, its command-line companion, builds player files from videos,\n"
    "records the screen into one, exports a recording as a video (MP4, WebM,\n"
    "Matroska), an animated GIF or a web page, gathers recordings into a\n"
    "catalog and extracts them again, makes portable player files that start\n"
    "on any x86-64 Linux desktop without installing, and shows what a player\n"
    "file holds.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RECPLAY_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
