# What `cmake --install` puts where, and how a host program's build finds it
# afterwards: the shared library, the public headers, the two tools, a CMake
# package (find_package(zvfontlib) -> zvfontlib::zvfontlib) and, on Linux, a
# pkg-config file; the host guide and the example host's sources under
# share/doc/zvfontlib. The Windows builds also install the import library and
# the module-definition file that names the undecorated exports.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZVF_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zvfontlib)

target_include_directories(zvfontlib INTERFACE $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
                                               $<BUILD_INTERFACE:${ZVF_GENERATED_INCLUDE}>
                                               $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS zvfontlib EXPORT zvfontlibTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/fontlibapi DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
install(FILES ${ZVF_GENERATED_INCLUDE}/fontlibapi/version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/fontlibapi)
foreach(tool zvfmsd zvfontctl)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(WIN32)
  install(FILES ${ZVF_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME zvfontlib.def)
endif()
# A host developer's starting point: the guide and a host that builds against
# this install as it is (cmake -S <docdir>/examples/settings_host).
install(FILES ${CMAKE_SOURCE_DIR}/docs/host-guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/settings_host DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

install(EXPORT zvfontlibTargets NAMESPACE zvfontlib:: DESTINATION ${ZVF_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/templates/zvfontlibConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/generated/zvfontlibConfig.cmake
                              INSTALL_DESTINATION ${ZVF_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/generated/zvfontlibConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/generated/zvfontlibConfig.cmake
              ${CMAKE_BINARY_DIR}/generated/zvfontlibConfigVersion.cmake
        DESTINATION ${ZVF_CMAKE_PACKAGE_DIR})

if(NOT WIN32)
  # -lzvfontlib through the link name libzvfontlib.so. The prefix is found
  # from the file's own place, so `cmake --install --prefix` anywhere gives a
  # correct file.
  file(RELATIVE_PATH ZVF_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/templates/zvfontlib.pc.in ${CMAKE_BINARY_DIR}/generated/zvfontlib.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/generated/zvfontlib.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
