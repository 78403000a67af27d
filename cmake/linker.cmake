# The linker of the Linux builds. Every test program links the whole core with
# its debug information, and with ld.bfd those links are a large share of a
# sanitizer build; lld (Debian's lld, for GCC and clang alike) writes the same
# programs in a fraction of the time. ZVF_LINKER=bfd (or empty) keeps the
# toolchain's default; the Windows builds keep the mingw-w64 linker, which the
# 32-bit import library's dlltool step is made for.
set(ZVF_LINKER "lld" CACHE STRING "Linker for the Linux builds (-fuse-ld=<name>; empty: the compiler's default)")
if(ZVF_LINKER AND NOT WIN32 AND NOT ZVF_LINKER STREQUAL "bfd")
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=${ZVF_LINKER}" ZVF_HAVE_LINKER_${ZVF_LINKER})
  if(ZVF_HAVE_LINKER_${ZVF_LINKER})
    add_link_options(-fuse-ld=${ZVF_LINKER})
  else()
    message(STATUS "Linker ${ZVF_LINKER} not found (package lld): linking with the default")
  endif()
endif()
