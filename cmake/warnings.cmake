# Warnings are errors for our own code on every build; third-party code
# (GoogleTest built from source for the cross builds) is left alone.
function(zvf_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
endfunction()
