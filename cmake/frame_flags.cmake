# The compiler flags that keep the frame records the run-time error report
# walks, where the target has them; each is tried on the compiler in use
# and added when it takes it:
#
#   -mno-omit-leaf-frame-pointer   x86-64 and arm64: a frame record in a
#                                  function that calls nothing, so that a
#                                  fault there names its caller too
#   -mbackchain                    s390x: each frame holds a link to the
#                                  caller's, which the ABI leaves out
#                                  otherwise
#
# Elsewhere the ABI keeps the chain by itself (the back chain of ppc64, the
# frame pointer of riscv64 with -fno-omit-frame-pointer).
#
# A flag is taken only when it draws no warning either: clang accepts
# -mbackchain for any target and warns that it is unused where it means
# nothing.
include(CheckCXXCompilerFlag)
include(CMakePushCheckState)

cmake_push_check_state()
set(CMAKE_REQUIRED_FLAGS "-Werror")
foreach(flag -mno-omit-leaf-frame-pointer -mbackchain)
  string(MAKE_C_IDENTIFIER "dicionario_has${flag}" result)
  check_cxx_compiler_flag(${flag} ${result})
  if(${result})
    add_compile_options(${flag})
  endif()
endforeach()
cmake_pop_check_state()
