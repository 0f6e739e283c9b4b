# router_service_module(name APPLET rc_name SOURCES a.cpp ... [TESTS a_test.cpp ...] [ISOLATED_TESTS b_test.cpp ...]
#                       [LIBS lib ...])
# One service module of the controller, from its folder svcmux/<name>/: the library svcmux_<name>
# that the controller links, its unit tests, and the applet whose handler it brings (the applet
# table's row then stops answering "not built"). A module whose applets belong together (the boot's
# board applets) names each of them after APPLET.
function(router_service_module name)
  cmake_parse_arguments(M "" "" "APPLET;SOURCES;TESTS;ISOLATED_TESTS;LIBS" ${ARGN})
  if(NOT M_APPLET OR NOT M_SOURCES)
    message(FATAL_ERROR "router_service_module(${name}): APPLET and SOURCES are required")
  endif()
  add_library(svcmux_${name} STATIC ${M_SOURCES})
  target_link_libraries(svcmux_${name} PUBLIC svcmux_util ${M_LIBS})
  if(M_TESTS OR M_ISOLATED_TESTS)
    router_unit_test(svcmux_${name}_test SOURCES ${M_TESTS} ISOLATED ${M_ISOLATED_TESTS} LIBS svcmux_${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY SVCMUX_MODULES svcmux_${name})
  set_property(GLOBAL APPEND PROPERTY SVCMUX_BUILT_APPLETS ${M_APPLET})
endfunction()
