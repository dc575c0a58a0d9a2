# Installation:
#
#   cmake --install <build dir> --prefix <prefix>
#       puts bin/dicionario, as built, with its symbols, and
#       share/man/man1/dicionario.1 under <prefix>.
#
# The Debian package is made from the same rules by debian/rules
# (dpkg-buildpackage), which strips the program into a -dbgsym package and
# compresses the manual page.

include(GNUInstallDirs)

install(TARGETS dicionario RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/dicionario.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
