# router_call_at_end(function): calls the function once, at the end of the top folder, when every
# folder has added its targets.
function(router_call_at_end function)
  get_property(deferred GLOBAL PROPERTY ROUTER_AT_END_${function})
  if(NOT deferred)
    set_property(GLOBAL PROPERTY ROUTER_AT_END_${function} TRUE)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ${function})
  endif()
endfunction()

# router_unit_test(name SOURCES a.cpp b.cpp [ISOLATED c.cpp ...] LIBS lib1 lib2)
# A GoogleTest binary under the label "unit". Its cases share one process, which ctest runs whole: a
# process start per case (a sanitizer's or the emulator's) costs more than most cases, and the output
# of a failed run names each failed case. The ISOLATED sources hold cases that fork, kill, or change
# what the whole process shares (signal dispositions, limits, the environment, the umask): they go
# into a binary of their own, name_isolated, whose cases ctest runs one process each.
if(ROUTER_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(router_unit_test name)
  if(NOT ROUTER_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;ISOLATED;LIBS" ${ARGN})
  if(T_SOURCES)
    router_test_binary(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS})
    router_test_whole(${name})
  endif()
  if(T_ISOLATED)
    router_test_binary(${name}_isolated SOURCES ${T_ISOLATED} LIBS ${T_LIBS})
    router_test_each(${name}_isolated)
  endif()
endfunction()

# The test sources of a binary compile in batches, one translation unit each: most of a test file's
# compile time goes to instantiating the same GoogleTest and library templates, which a batch does
# once. A file's names at namespace scope are therefore unique within its binary. GCC takes an included
# source for a header and would warn of its test classes built on fixtures of an unnamed namespace.
function(router_test_binary name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} device_testing sys_test_main)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  # Where the build optimises for size (the board's), a test's own code needs no more than -Og: it
  # compiles a fifth faster, and the code under test keeps its build's optimisation.
  if(CMAKE_BUILD_TYPE STREQUAL "MinSizeRel")
    target_compile_options(${name} PRIVATE -Og)
  endif()
  router_without_lto(${name})
endfunction()

# router_test_whole(target [PROPERTIES ...]): ctest runs the binary once, its cases in one process.
function(router_test_whole name)
  cmake_parse_arguments(T "" "" "PROPERTIES" ${ARGN})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS unit ${T_PROPERTIES})
endfunction()

# router_test_each(target [PROPERTIES ...]): ctest runs each case of the binary in a process of its own.
function(router_test_each name)
  cmake_parse_arguments(T "" "" "PROPERTIES" ${ARGN})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES PROPERTIES LABELS unit ${T_PROPERTIES})
endfunction()

# router_fuzz_target(name SOURCES a.cpp LIBS lib [SEEDS folder])
# Built only in the fuzz preset; ctest runs it under the label "fuzz" for its share of
# ROUTER_FUZZ_BUDGET, so that the whole fuzz run keeps its length as targets are added. SEEDS names a
# folder of starting inputs beside the target's sources; libFuzzer reads it and writes what it finds
# into the corpus in the build tree only.
set(ROUTER_FUZZ_BUDGET 140 CACHE STRING "seconds of fuzzing that ctest shares out equally among the fuzz targets")

function(router_fuzz_target name)
  if(NOT ROUTER_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "SEEDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
  file(MAKE_DIRECTORY ${corpus})
  set(inputs ${corpus})
  if(F_SEEDS)
    list(APPEND inputs ${CMAKE_CURRENT_SOURCE_DIR}/${F_SEEDS})
  endif()
  set_property(GLOBAL PROPERTY ROUTER_FUZZ_INPUTS_${name} ${inputs})
  set_property(GLOBAL PROPERTY ROUTER_FUZZ_DIR_${name} ${CMAKE_CURRENT_BINARY_DIR})
  set_property(GLOBAL APPEND PROPERTY ROUTER_FUZZ_TARGETS ${name})
  # The tests are added once every target is known.
  router_call_at_end(router_fuzz_tests)
endfunction()

# One ctest run per fuzz target, each for an equal share of ROUTER_FUZZ_BUDGET (at least a second).
# The scratch roots of the seam go to a tmpfs where there is one: the stores sync every write, and a
# disk's syncs would take most of a target's time.
function(router_fuzz_tests)
  get_property(names GLOBAL PROPERTY ROUTER_FUZZ_TARGETS)
  list(LENGTH names count)
  math(EXPR share "${ROUTER_FUZZ_BUDGET} / ${count}")
  if(share LESS 1)
    set(share 1)
  endif()
  math(EXPR timeout "${share} + 600")
  set(environment "")
  if(IS_DIRECTORY /dev/shm)
    set(environment TMPDIR=/dev/shm)
  endif()
  # The fuzz preset builds these alone: the programs and libraries nothing fuzzes are the other
  # presets' business.
  add_custom_target(fuzzers)
  add_dependencies(fuzzers ${names})
  foreach(name IN LISTS names)
    get_property(inputs GLOBAL PROPERTY ROUTER_FUZZ_INPUTS_${name})
    get_property(dir GLOBAL PROPERTY ROUTER_FUZZ_DIR_${name})
    add_test(NAME fuzz.${name}
             COMMAND ${name} -max_total_time=${share} -rss_limit_mb=2048 -print_final_stats=1 ${inputs}
             WORKING_DIRECTORY ${dir})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT ${timeout} ENVIRONMENT "${environment}")
  endforeach()
endfunction()

# router_benchmark(name SOURCES a.cpp LIBS lib)
function(router_benchmark name)
  if(NOT ROUTER_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  router_without_lto(${name})
endfunction()
