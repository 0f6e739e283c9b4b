# router_program(name SOURCES a.cpp ... [TESTS a_test.cpp ...] [LIBS lib ...] [TEST_LIBS lib ...]
#                [DESTINATION dir])
# One small program of its own folder (agents/<name>/): the library <name>_lib of its SOURCES, which
# its tests link (with TEST_LIBS), the program from the folder's main.cpp, static like the controller
# (not under the sanitizers), installed in DESTINATION (default usr/sbin) of the device.
function(router_program name)
  cmake_parse_arguments(P "" "DESTINATION" "SOURCES;TESTS;LIBS;TEST_LIBS" ${ARGN})
  if(NOT P_SOURCES)
    message(FATAL_ERROR "router_program(${name}): SOURCES are required")
  endif()
  if(NOT P_DESTINATION)
    set(P_DESTINATION usr/sbin)
  endif()
  add_library(${name}_lib STATIC ${P_SOURCES})
  target_link_libraries(${name}_lib PUBLIC ${P_LIBS})

  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_lib)
  if(NOT ROUTER_SANITIZE AND NOT ROUTER_FUZZ)
    target_link_options(${name} PRIVATE -static)
  endif()
  install(TARGETS ${name} DESTINATION ${P_DESTINATION})

  if(P_TESTS)
    router_unit_test(${name}_test SOURCES ${P_TESTS} LIBS ${name}_lib ${P_TEST_LIBS})
  endif()
endfunction()
