# Installation and packaging.
#
#   cmake --install <build dir> --prefix <prefix>
#       puts bin/dicionario, as built, with its symbols, and
#       share/man/man1/dicionario.1 under <prefix>.
#   cpack --config <build dir>/CPackConfig.cmake
#       builds, in <build dir>, the Debian package
#       dicionario_<version>_<arch>.deb and its debug symbols,
#       dicionario-dbgsym_<version>_<arch>.ddeb.
#
# The Debian package holds the program stripped, the manual page gzipped, the
# copyright file and the changelog under /usr/share/doc/dicionario, and the
# lintian override for the fixed link address. The debug information split
# off the program goes into the -dbgsym package, under the path that gdb and
# addr2line look up by build-id: /usr/lib/debug/.build-id/xx/yyyy.debug.

include(GNUInstallDirs)

install(TARGETS dicionario RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/dicionario.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(DICIONARIO_MAINTAINER "dicionario developers <dev@dicionario.invalid>"
    CACHE STRING "Maintainer named in the Debian package (Name <address>)")

set(CPACK_PACKAGE_NAME dicionario)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "dicionario developers")
set(CPACK_PACKAGE_CONTACT "${DICIONARIO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "small Portuguese-to-English dictionary driven by a console menu")
# The long description, wrapped as a Debian control file wants it.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "dicionario keeps a Portuguese-to-English dictionary in memory for one"
    "run. The user builds an index of keys, files each Portuguese word with"
    "its English translation under the key that its first letter chooses,"
    "and lists, looks up and removes keys and words through a numbered menu."
    "It reads standard input and writes standard output, so it works at a"
    "terminal as well as driven by a script through a pipe. Nothing is kept"
    "between runs.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
# Packages and cpack's staging tree go into the build directory, wherever
# cpack runs (its -B option still chooses another).
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DICIONARIO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# The files that only the Debian package holds are added to cpack's staging
# tree once the install rules have filled it.
set(CPACK_DICIONARIO_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/cmake/debian)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_files.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_dbgsym.cmake)

include(CPack)
