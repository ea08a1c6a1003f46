# Compiler warning set and sanitizers, applied to every target of the project.
add_compile_options(-Wall -Wextra -Wformat=2 -Wno-format-nonliteral)
if(ZARN_WERROR)
  add_compile_options(-Werror)
endif()

if(ZARN_SANITIZE AND ZARN_TSAN)
  message(FATAL_ERROR "ZARN_SANITIZE and ZARN_TSAN cannot be combined")
endif()
if(ZARN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZARN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZARN_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Everything is instrumented for coverage; only the fuzz targets link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZARN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
