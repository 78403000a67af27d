# Warnings are errors for our own code on every build; third-party code
# (GoogleTest built from source for the cross builds) is left alone.
function(zvf_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12 reports overlaps inside std::string that cannot happen once it
  # inlines at -O2/-O3 (GCC bug 105651); the optimised builds skip that check.
  target_compile_options(${target} PRIVATE $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-restrict>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
endfunction()
