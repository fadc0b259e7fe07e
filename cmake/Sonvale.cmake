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
  target_compile_options(${name} PRIVATE ${SONVALE_WARNINGS})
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
  target_compile_options(${name} PRIVATE ${SONVALE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

if(SONVALE_FUZZ)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "")
endif()

# sonvale_header_check()
# With SONVALE_HEADER_CHECK, the `header_check` target compiles one
# translation unit per header of the source tree, each including only that
# header, so a header that leans on what its includer happened to include
# first fails here. Headers are found by a glob, not a list, so folders that
# are added or moved are checked without a change here. Call it last, once
# every folder has declared its targets: each unit sees the include paths and
# definitions of all of them.
function(sonvale_header_check)
  if(NOT SONVALE_HEADER_CHECK)
    return()
  endif()
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
       ${PROJECT_SOURCE_DIR}/*.h)
  set(units "")
  foreach(header IN LISTS headers)
    # Build folders and hidden folders inside the source tree are not sources.
    if(header MATCHES "^(build[^/]*|\\.[^/]*)/")
      continue()
    endif()
    set(unit ${CMAKE_BINARY_DIR}/header_check/${header}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${header}\"\n" @ONLY)
    list(APPEND units ${unit})
  endforeach()
  set(libraries "")
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|INTERFACE_LIBRARY|OBJECT_LIBRARY)$")
        list(APPEND libraries ${target})
      endif()
    endforeach()
    get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${children})
  endwhile()
  add_library(header_check OBJECT ${units})
  target_include_directories(header_check PRIVATE ${PROJECT_SOURCE_DIR})
  # Parsing is what is checked: no optimisation or debug information.
  target_compile_options(header_check PRIVATE ${SONVALE_WARNINGS} -O0 -g0)
  target_link_libraries(header_check PRIVATE ${libraries} GTest::gtest GTest::gmock)
  # The check reads every library, test-only ones too; it is no part of the
  # dependency graph that scripts/check-deps reads from `cmake --graphviz`.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/CMakeGraphVizOptions.cmake
       CONTENT "set(GRAPHVIZ_IGNORE_TARGETS header_check)\n" @ONLY)
endfunction()
