# The regression run of the fuzz targets: each fuzz/fuzz_*.cpp linked with a
# small driver that feeds it every seed of fuzz/corpus/<name>/ once, as an
# ordinary test of the sanitizer builds (no libFuzzer needed).
file(GLOB zvf_fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_*.cpp)
foreach(src IN LISTS zvf_fuzz_sources)
  get_filename_component(name ${src} NAME_WE)
  string(REGEX REPLACE "^fuzz_" "" corpus ${name})
  add_executable(${name}_replay ${src} ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE zvfcore)
  zvf_strict_warnings(${name}_replay)
  zvf_fuzz_extras(${name}_replay)
  add_test(NAME fuzz_replay_${corpus} COMMAND ${name}_replay ${CMAKE_CURRENT_LIST_DIR}/corpus/${corpus})
endforeach()
