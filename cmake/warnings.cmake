# Our own code is built with -Wall -Wextra everywhere. Warnings become errors
# only where the project asks for it (its presets and CI set ZVF_WERROR): a
# user's build with another compiler or optimisation level must not fail on a
# warning that compiler invents. Third-party code (GoogleTest built from source
# for the cross builds) is left alone.
option(ZVF_WERROR "Treat warnings in the project's own code as errors" OFF)
function(zvf_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ZVF_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # GCC 12 reports overlaps inside std::string that cannot happen once it
  # inlines at -O2/-O3 (GCC bug 105651); the optimised builds skip that check.
  target_compile_options(${target} PRIVATE $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-restrict>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
endfunction()
