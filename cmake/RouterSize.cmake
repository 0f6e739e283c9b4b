# What the board's small flash asks of every build that links for it.
#
# Each function and datum gets a section of its own, so a link keeps only what its program reaches.
# With ROUTER_LTO the programs and libraries are optimised across their objects at link time as well.
# The objects stay fat (machine code beside the intermediate form): the unit tests and benchmarks,
# many links over the same libraries and nothing the board carries, link that code as it is and skip
# the link-time pass (router_without_lto).
option(ROUTER_LTO "optimise programs and shared libraries across their objects at link time" OFF)
if(NOT ROUTER_SANITIZE AND NOT ROUTER_FUZZ)
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections)
endif()
if(ROUTER_LTO)
  add_compile_options(-flto=auto -ffat-lto-objects)
  add_link_options(-flto=auto)
endif()

# A link warning fails the build as a compiler warning does: a static program that would need the
# build machine's NSS modules at run time is one.
add_link_options(-Wl,--fatal-warnings)

# router_without_lto(target): a test or benchmark compiles and links without the link-time pass.
function(router_without_lto target)
  if(ROUTER_LTO)
    target_compile_options(${target} PRIVATE -fno-lto)
    target_link_options(${target} PRIVATE -fno-lto)
  endif()
endfunction()

# router_link_static(target): a program of the board, linked fully static (no loader, no shared
# runtime to map at each of its many starts); the sanitizers need the dynamic runtime, so their builds
# link it the usual way. Where the build asks for size (the board's), an uncaught exception aborts
# without libstdc++'s verbose terminate handler, which would carry the demangler into the program.
function(router_link_static target)
  if(ROUTER_SANITIZE OR ROUTER_FUZZ)
    return()
  endif()
  target_link_options(${target} PRIVATE -static)
  if(CMAKE_BUILD_TYPE STREQUAL "MinSizeRel")
    target_link_options(${target} PRIVATE -Wl,--defsym=_ZN9__gnu_cxx27__verbose_terminate_handlerEv=abort)
  endif()
endfunction()
