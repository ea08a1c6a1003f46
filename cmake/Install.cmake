# Installation: the library with its soname links, the public headers, the utilities, a
# pkg-config file and a CMake package (find_package(zarn) gives the imported target zarn::zarn).
# The simulator is a development tool of this tree and is not installed.
include(CMakePackageConfigHelpers)

set(ZARN_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zarn)

install(TARGETS zarn EXPORT zarnTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zarn
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h" PATTERN "*.def")

# The pkg-config file finds its prefix from where it is installed (${pcfiledir}), so a staged
# install (DESTDIR) or a prefix given only to `cmake --install --prefix` still gives right paths.
set(ZARN_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${ZARN_PC_DIR}")
  set(ZARN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH ZARN_PC_TO_PREFIX /base/${ZARN_PC_DIR} /base)
  string(REGEX REPLACE "/$" "" ZARN_PC_TO_PREFIX "${ZARN_PC_TO_PREFIX}")
  set(ZARN_PC_PREFIX "\${pcfiledir}/${ZARN_PC_TO_PREFIX}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zarn.pc.in ${CMAKE_BINARY_DIR}/zarn.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zarn.pc DESTINATION ${ZARN_PC_DIR})

install(EXPORT zarnTargets NAMESPACE zarn:: DESTINATION ${ZARN_CMAKE_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zarnConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/zarnConfig.cmake
                              INSTALL_DESTINATION ${ZARN_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zarnConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/zarnConfig.cmake ${CMAKE_BINARY_DIR}/zarnConfigVersion.cmake
        DESTINATION ${ZARN_CMAKE_PACKAGE_DIR})
