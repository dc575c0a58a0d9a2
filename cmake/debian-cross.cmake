# A toolchain for Debian's cross compilers, with the programs that the
# tests start run under qemu-user:
#
#   cmake -B DIR --toolchain cmake/debian-cross.cmake -DDICIONARIO_CROSS=aarch64-linux-gnu
#
# DICIONARIO_CROSS is the GNU triple of a g++-TRIPLE package
# (aarch64-linux-gnu, powerpc64le-linux-gnu, s390x-linux-gnu,
# riscv64-linux-gnu). Headers and libraries come from /usr/TRIPLE, and from
# DICIONARIO_CROSS_PREFIX too when it is set (where GoogleTest was built for
# the target); the emulator is qemu-ARCH-static from qemu-user-static, with
# /usr/TRIPLE as the root of the target's dynamic loader.
if(NOT DICIONARIO_CROSS)
  set(DICIONARIO_CROSS "$ENV{DICIONARIO_CROSS}")
endif()
if(NOT DICIONARIO_CROSS)
  message(FATAL_ERROR "set DICIONARIO_CROSS to the target's triple, e.g. aarch64-linux-gnu")
endif()
if(NOT DICIONARIO_CROSS_PREFIX)
  set(DICIONARIO_CROSS_PREFIX "$ENV{DICIONARIO_CROSS_PREFIX}")
endif()
# try_compile runs the toolchain again in a project of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DICIONARIO_CROSS DICIONARIO_CROSS_PREFIX)

string(REGEX REPLACE "-.*" "" processor "${DICIONARIO_CROSS}")
set(qemu_names aarch64 aarch64 powerpc64le ppc64le s390x s390x riscv64 riscv64)
list(FIND qemu_names "${processor}" found)
if(found LESS 0)
  message(FATAL_ERROR "no qemu-user emulator known for ${DICIONARIO_CROSS}")
endif()
math(EXPR found "${found} + 1")
list(GET qemu_names ${found} qemu_name)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
set(CMAKE_CXX_COMPILER ${DICIONARIO_CROSS}-g++)
set(CMAKE_ADDR2LINE ${DICIONARIO_CROSS}-addr2line)
set(CMAKE_FIND_ROOT_PATH /usr/${DICIONARIO_CROSS} ${DICIONARIO_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Without the emulator the program and the tests still build; the tests
# cannot run then.
find_program(DICIONARIO_QEMU qemu-${qemu_name}-static)
if(DICIONARIO_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DICIONARIO_QEMU} -L /usr/${DICIONARIO_CROSS})
endif()
