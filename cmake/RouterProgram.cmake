# router_program(name SOURCES a.cpp ... [TESTS a_test.cpp ...] [LIBS lib ...] [TEST_LIBS lib ...]
#                [DESTINATION dir])
# One small program of its own folder (agents/<name>/): the library <name>_lib of its SOURCES, which
# its tests link (with TEST_LIBS), the program from the folder's main.cpp, static like the controller
# (not under the sanitizers), installed in DESTINATION (default usr/sbin) of the device through progmux.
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
  router_static_program(${name} DESTINATIONS ${P_DESTINATION})

  if(P_TESTS)
    router_unit_test(${name}_test SOURCES ${P_TESTS} LIBS ${name}_lib ${P_TEST_LIBS})
  endif()
endfunction()

# router_static_program(target DESTINATIONS dir ...)
# A program of the board, linked static, made by add_executable(target main.cpp) and its libraries.
# Each static program would carry its own copy of the C library and the C++ runtime, so the device
# gets them once: the programs are linked together into the multi-call program /usr/sbin/progmux,
# which runs the one named by the name it was started under (as svcmux does for the applets), and
# each program's installed path is a symbolic link to it: names, paths, process names and arguments
# stay the program's own. The target alone is built only where a test or benchmark runs it.
function(router_static_program target)
  cmake_parse_arguments(S "" "" "DESTINATIONS" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources count)
  if(NOT count EQUAL 1 OR NOT S_DESTINATIONS)
    message(FATAL_ERROR "router_static_program(${target}): one main source and DESTINATIONS are required")
  endif()
  router_link_static(${target})
  set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  router_without_lto(${target})

  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  get_filename_component(main ${sources} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(entry ${CMAKE_BINARY_DIR}/progmux/${target}_entry.cpp)
  file(CONFIGURE OUTPUT ${entry} CONTENT "// Made by cmake/RouterProgram.cmake: the main of ${target} as a program of progmux.
#define main progmux_main_of_${target}
#include \"${main}\"
#undef main
#include \"platform/progmux/progmux.h\"

int progmux_${target}(int argc, char** argv) {
    return progmux::call(progmux_main_of_${target}, argc, argv);
}
")
  set_property(GLOBAL APPEND PROPERTY ROUTER_PROGMUX_ENTRIES ${target})
  set_property(GLOBAL PROPERTY ROUTER_PROGMUX_NAME_${target} ${name})
  set_property(GLOBAL PROPERTY ROUTER_PROGMUX_SOURCE_${target} ${entry})
  set_property(GLOBAL PROPERTY ROUTER_PROGMUX_DESTINATIONS_${target} ${S_DESTINATIONS})
  router_call_at_end(router_progmux)
endfunction()

# progmux from every program registered.
function(router_progmux)
  get_property(targets GLOBAL PROPERTY ROUTER_PROGMUX_ENTRIES)
  set(progmux_declarations "")
  set(progmux_rows "")
  set(entries "")
  set(links "")
  foreach(target IN LISTS targets)
    get_property(name GLOBAL PROPERTY ROUTER_PROGMUX_NAME_${target})
    get_property(entry GLOBAL PROPERTY ROUTER_PROGMUX_SOURCE_${target})
    get_property(destinations GLOBAL PROPERTY ROUTER_PROGMUX_DESTINATIONS_${target})
    string(APPEND progmux_declarations "int progmux_${target}(int argc, char** argv);\n")
    string(APPEND progmux_rows "    {\"${name}\", progmux_${target}},\n")
    set_source_files_properties(${entry} PROPERTIES COMPILE_DEFINITIONS
                                "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
    list(APPEND entries ${entry})
    foreach(dir IN LISTS destinations)
      list(APPEND links ${dir}/${name})
    endforeach()
  endforeach()
  configure_file(${CMAKE_SOURCE_DIR}/platform/progmux/main.cpp.in ${CMAKE_BINARY_DIR}/progmux/main.cpp @ONLY)

  add_executable(progmux ${CMAKE_BINARY_DIR}/progmux/main.cpp ${entries})
  set_target_properties(progmux PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/progmux)
  foreach(target IN LISTS targets)
    target_link_libraries(progmux PRIVATE $<TARGET_PROPERTY:${target},LINK_LIBRARIES>)
  endforeach()
  router_link_static(progmux)
  install(TARGETS progmux DESTINATION usr/sbin COMPONENT progmux)
  install(CODE "
    foreach(link ${links})
      set(path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${link}\")
      get_filename_component(dir \"\${path}\" DIRECTORY)
      file(RELATIVE_PATH target \"\${dir}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/sbin/progmux\")
      message(STATUS \"Linking: \${path} -> \${target}\")
      file(MAKE_DIRECTORY \"\${dir}\")
      file(CREATE_LINK \"\${target}\" \"\${path}\" SYMBOLIC)
    endforeach()
  " COMPONENT progmux)

  # The programs are tested through the links of an installed tree, as the device runs them.
  if(ROUTER_TESTS)
    set(test_root ${CMAKE_BINARY_DIR}/progmux/install-test)
    add_test(NAME progmux.install
             COMMAND ${CMAKE_COMMAND} -E env DESTDIR=
                     ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --component progmux --prefix ${test_root})
    set_tests_properties(progmux.install PROPERTIES LABELS unit FIXTURES_SETUP progmux_installed)
    add_executable(progmux_test ${CMAKE_SOURCE_DIR}/platform/progmux/progmux_test.cpp)
    target_link_libraries(progmux_test PRIVATE store sys_test_main)
    router_without_lto(progmux_test)
    list(JOIN links " " links_text)
    target_compile_definitions(progmux_test PRIVATE PROGMUX_INSTALLED="${test_root}" PROGMUX_LINKS="${links_text}")
    add_dependencies(progmux_test progmux)
    # Each case runs the installed programs: a process of its own each.
    router_test_each(progmux_test PROPERTIES FIXTURES_REQUIRED progmux_installed)
  endif()
endfunction()
