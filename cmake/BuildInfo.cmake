# Build identification shared by the library and the utilities: release, build number and
# the source revision it was built from (zeros when the tree is not a git checkout).
execute_process(
  COMMAND git rev-parse --short=12 HEAD
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
  OUTPUT_VARIABLE ZARN_SOURCE_REVISION
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET
  RESULT_VARIABLE git_result)
if(NOT git_result EQUAL 0 OR NOT ZARN_SOURCE_REVISION MATCHES "^[0-9a-f]+$")
  set(ZARN_SOURCE_REVISION "000000000000")
endif()
string(LENGTH "${ZARN_SOURCE_REVISION}" revision_length)
if(NOT revision_length EQUAL 12)
  set(ZARN_SOURCE_REVISION "000000000000")
endif()

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/zarn_build_config.h.in
               ${CMAKE_BINARY_DIR}/generated/zarn_build_config.h @ONLY)
