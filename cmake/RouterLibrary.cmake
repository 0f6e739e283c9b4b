# router_c_library(name DESCRIPTION text SOURCES a.cpp ... HEADERS a.h ... EXPORTS name ...
#                  [LIBS lib ...] [TESTS a_test.cpp ...] [ISOLATED_TESTS b_test.cpp ...] [TEST_LIBS lib ...]
#                  [ABI_TEST abi_test.c])
# A library with a C interface for programs outside the controller: lib<name>.so.<version> (SONAME
# lib<name>.so.<major>, the project's version), installed in the board's /usr/lib with its public
# HEADERS in /usr/include/lib<name>/ and the pkg-config file <name>.pc, exporting exactly EXPORTS
# (whatever it carries inside, the store and the seam included, stays private, so it cannot clash
# with a program's own copies), and the same objects as the archive <name>_static for the statically
# linked controller. Its exports are checked on the installed library; ABI_TEST is a C program built
# as outside programs are: against the installed tree, with the flags pkg-config gives.
function(router_c_library name)
  cmake_parse_arguments(L "" "ABI_TEST;DESCRIPTION" "SOURCES;HEADERS;EXPORTS;LIBS;TESTS;ISOLATED_TESTS;TEST_LIBS" ${ARGN})
  add_library(${name}_objects OBJECT ${L_SOURCES})
  set_target_properties(${name}_objects PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name}_objects PUBLIC ${L_LIBS})

  list(JOIN L_EXPORTS ";\n    " exported)
  set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  file(WRITE ${version_script} "{\n  global:\n    ${exported};\n  local: *;\n};\n")
  set(undefined "")
  foreach(symbol IN LISTS L_EXPORTS)
    list(APPEND undefined -Wl,--undefined=${symbol})  # exports that live in a linked archive
  endforeach()
  add_library(${name} SHARED)
  target_link_libraries(${name} PRIVATE ${name}_objects)
  target_link_options(${name} PRIVATE -Wl,--version-script=${version_script} ${undefined})
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${version_script} VERSION ${PROJECT_VERSION}
                                           SOVERSION ${PROJECT_VERSION_MAJOR})
  install(TARGETS ${name} LIBRARY DESTINATION usr/lib COMPONENT ${name})
  install(FILES ${L_HEADERS} DESTINATION usr/include/lib${name} COMPONENT ${name})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc DESTINATION usr/lib/pkgconfig COMPONENT ${name})

  add_library(${name}_static STATIC)
  target_link_libraries(${name}_static PUBLIC ${name}_objects)

  if(NOT ROUTER_TESTS)
    return()
  endif()
  if(L_TESTS OR L_ISOLATED_TESTS)
    router_unit_test(${name}_test SOURCES ${L_TESTS} ISOLATED ${L_ISOLATED_TESTS} LIBS ${name}_static ${L_TEST_LIBS})
  endif()
  set(test_root ${CMAKE_CURRENT_BINARY_DIR}/install-test)
  add_test(NAME ${name}.install
           COMMAND sh -c "rm -rf \"$1\" && DESTDIR= \"$0\" --install \"$2\" --component \"$3\" --prefix \"$1\""
                   ${CMAKE_COMMAND} ${test_root} ${CMAKE_BINARY_DIR} ${name})
  add_test(NAME ${name}.exports
           COMMAND ${CMAKE_SOURCE_DIR}/cmake/check_exports.sh ${CMAKE_NM}
                   ${test_root}/usr/lib/lib${name}.so.${PROJECT_VERSION_MAJOR} ${L_EXPORTS})
  set_tests_properties(${name}.install PROPERTIES LABELS unit FIXTURES_SETUP ${name}_installed)
  set_tests_properties(${name}.exports PROPERTIES LABELS unit FIXTURES_REQUIRED ${name}_installed)
  if(L_ABI_TEST)
    set(sanitizers "")
    if(ROUTER_SANITIZE)
      set(sanitizers -fsanitize=address,undefined)
    endif()
    add_test(NAME ${name}.abi
             COMMAND ${CMAKE_SOURCE_DIR}/cmake/check_pkgconfig_abi.sh ${CMAKE_C_COMPILER} ${test_root} ${name}
                     ${CMAKE_CURRENT_SOURCE_DIR}/${L_ABI_TEST} ${CMAKE_CURRENT_BINARY_DIR}/${name}_abi_test
                     ${sanitizers} -- ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_tests_properties(${name}.abi PROPERTIES LABELS unit FIXTURES_REQUIRED ${name}_installed)
  endif()
endfunction()
