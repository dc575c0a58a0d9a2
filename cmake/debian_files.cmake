# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staging tree of the Debian
# package: drops the program's .comment section, gzips the manual page and
# adds the copyright file, the changelog and the lintian overrides, as Debian
# policy places them.

find_program(gzip gzip REQUIRED)

set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(docs ${root}/share/doc/${CPACK_PACKAGE_NAME})
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# gzip -9n: best compression, and no file name or time stamp in the header,
# so that the same sources give the same package.
function(gzip_into source target)
  execute_process(COMMAND ${gzip} -9nc ${source} OUTPUT_FILE ${target}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${source}: ${status}")
  endif()
  file(CHMOD ${target} PERMISSIONS ${readable})
endfunction()

# The compilers' version notes in .comment are of no use in the installed
# program; cpack strips it afterwards and keeps its debug information apart.
find_program(objcopy objcopy REQUIRED)
execute_process(COMMAND ${objcopy} --remove-section=.comment ${root}/bin/dicionario
                COMMAND_ERROR_IS_FATAL ANY)

set(page ${root}/share/man/man1/dicionario.1)
gzip_into(${page} ${page}.gz)
file(REMOVE ${page})

# Copied rather than installed: file(INSTALL) would put DESTDIR, which cpack
# sets for its install step, in front of these paths once more.
function(copy_into source target)
  get_filename_component(directory ${target} DIRECTORY)
  file(MAKE_DIRECTORY ${directory})
  file(COPY_FILE ${source} ${target})
  file(CHMOD ${target} PERMISSIONS ${readable})
endfunction()

file(MAKE_DIRECTORY ${docs})
gzip_into(${CPACK_DICIONARIO_DEBIAN_DIR}/changelog ${docs}/changelog.gz)
copy_into(${CPACK_DICIONARIO_DEBIAN_DIR}/copyright ${docs}/copyright)
copy_into(${CPACK_DICIONARIO_DEBIAN_DIR}/lintian-overrides
          ${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME})
