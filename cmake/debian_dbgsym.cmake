# Run by cpack (CPACK_POST_BUILD_SCRIPTS) on the debug-symbols package that
# cpack has made, dicionario-dbgsym_<version>_<arch>.ddeb, to give it what a
# Debian -dbgsym package holds: md5sums with paths relative to the package
# root (cpack writes its staging paths there), a debug file that is not
# executable, and /usr/share/doc/dicionario-dbgsym as a link to the program's
# documentation, which carries the copyright file and the changelog.

find_program(dpkg_deb dpkg-deb REQUIRED)

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.ddeb$")
    continue()
  endif()
  get_filename_component(directory ${package} DIRECTORY)
  set(tree ${directory}/dbgsym-tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${dpkg_deb} -R ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)

  file(STRINGS ${tree}/DEBIAN/md5sums sums)
  set(relative "")
  foreach(line IN LISTS sums)
    string(REGEX REPLACE "^([0-9a-f]+)  .*-dbgsym/(usr/.*)$" "\\1  \\2" line "${line}")
    string(APPEND relative "${line}\n")
  endforeach()
  file(WRITE ${tree}/DEBIAN/md5sums "${relative}")

  file(GLOB_RECURSE debug_files ${tree}/usr/lib/debug/*.debug)
  foreach(debug_file IN LISTS debug_files)
    file(CHMOD ${debug_file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()

  file(MAKE_DIRECTORY ${tree}/usr/share/doc)
  file(CREATE_LINK ${CPACK_PACKAGE_NAME} ${tree}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym SYMBOLIC)

  execute_process(COMMAND ${dpkg_deb} --root-owner-group -b ${tree} ${package}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
