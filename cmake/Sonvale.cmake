# Helpers that every folder uses to declare its library, tests, fuzzers and
# benchmarks, so that warnings, sanitizers and test registration are set once.

set(SONVALE_WARNINGS -Wall -Wextra -Wno-unused-parameter)

if(SONVALE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(SONVALE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SONVALE_FUZZ needs clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
endif()

# sonvale_library(NAME SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# The folder's headers are reached as "<folder>/<file>.h" from the repo root.
function(sonvale_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${SONVALE_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS} ${ARG_DEPS})
  endif()
endfunction()

# sonvale_test(NAME SOURCES ... [DEPS ...])
# Each GoogleTest case becomes one CTest test. Not built in fuzz builds.
function(sonvale_test name)
  if(SONVALE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${SONVALE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Where tests find the built programs they run and the sources' fixtures.
  target_compile_definitions(${name} PRIVATE
    SONVALE_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin" SONVALE_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "SONVALE_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

# sonvale_fuzzer(NAME SOURCES ... [DEPS ...] [CORPUS dir])
# In a fuzz build: a libFuzzer executable in build/fuzz. In other builds: the
# same entry point with a small driver that replays the seed corpus as a test,
# so the target always compiles and its seeds always pass.
function(sonvale_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(ARG_CORPUS)
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS})
  else()
    set(corpus "")
  endif()
  if(SONVALE_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${name})
    file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt "${name} ${corpus}\n")
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/support/fuzz_replay.cpp)
    if(corpus)
      add_test(NAME ${name}.replay COMMAND ${name} ${corpus})
    endif()
  endif()
endfunction()

# sonvale_bench(NAME SOURCES ... [DEPS ...])
function(sonvale_bench name)
  if(NOT SONVALE_BENCH OR SONVALE_SANITIZE OR SONVALE_FUZZ)
    return()
  endif()
  find_package(benchmark REQUIRED)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

if(SONVALE_FUZZ)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "")
endif()
