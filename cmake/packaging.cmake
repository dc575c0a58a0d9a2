# Installation and packaging.
#
#   cmake --install <build dir> --prefix <prefix>
#       puts bin/dicionario and share/man/man1/dicionario.1 under <prefix>.
#   cpack -G DEB --config <build dir>/CPackConfig.cmake
#       builds dicionario_<version>_<arch>.deb with the same two files
#       under /usr.
#
# The binary is installed as built, with its symbols: the addresses in a
# run-time error report are looked up in it with addr2line.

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
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DICIONARIO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
