# Every directory of the library is an "area": one object library built from the C and C++
# sources of that directory. The shared library libzarn is the union of all areas; tests
# link only the areas they exercise, so one area can be built and tested on its own.

set(ZARN_INTERNAL_INCLUDES
    ${PROJECT_SOURCE_DIR}/include
    ${PROJECT_SOURCE_DIR}/src/lib
    ${CMAKE_BINARY_DIR}/generated)

# zarn_area(<target> [LIBS <imported targets>...])
function(zarn_area target)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    return()  # an area that holds no code yet
  endif()
  add_library(${target} OBJECT ${sources})
  target_include_directories(${target} PUBLIC ${ZARN_INTERNAL_INCLUDES})
  target_compile_definitions(${target} PRIVATE ZARN_BUILDING_LIBRARY)
  target_link_libraries(${target} PUBLIC Threads::Threads ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZARN_AREA_TARGETS ${target})
endfunction()

# zarn_add_area_objects(<target> <PRIVATE|PUBLIC>): the objects of every area, and what
# they link, into <target>.
function(zarn_add_area_objects target scope)
  get_property(areas GLOBAL PROPERTY ZARN_AREA_TARGETS)
  foreach(area IN LISTS areas)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${area}>)
    target_link_libraries(${target} ${scope} $<TARGET_PROPERTY:${area},INTERFACE_LINK_LIBRARIES>)
  endforeach()
endfunction()

function(zarn_add_shared_library)
  add_library(zarn SHARED)
  zarn_add_area_objects(zarn PRIVATE)
  target_link_libraries(zarn PRIVATE Threads::Threads)
  target_include_directories(zarn PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  set_target_properties(zarn PROPERTIES
      VERSION ${PROJECT_VERSION}
      SOVERSION ${ZARN_SOVERSION}
      LINKER_LANGUAGE CXX)
  target_link_options(zarn PRIVATE -Wl,--no-undefined)
endfunction()

# zarn_tool(<name> SOURCES ... [LIBS ...]): one command-line utility, linked to libzarn.
function(zarn_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include
                                             ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE zarn ${ARG_LIBS})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
