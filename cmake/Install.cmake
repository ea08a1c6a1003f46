# Installation: the library, the public headers, the utilities and a pkg-config file.
install(TARGETS zarn
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zarn
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h" PATTERN "*.def")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zarn.pc.in ${CMAKE_BINARY_DIR}/zarn.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zarn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
