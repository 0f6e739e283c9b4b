# Cross build for the router's processor: 32-bit little-endian MIPS (o32), with Debian's cross
# compiler (a host package) and a system root of Debian's mipsel library packages unpacked under
# build/mipsel-sysroot (scripts/mipsel-sysroot.sh lays it out; scripts/setup.sh runs it). Nothing of
# the mipsel side is installed on this machine.
#
# The compiler keeps its own C and C++ headers and link-time libraries (/usr/mipsel-linux-gnu); the
# libraries the build links besides (GoogleTest, cJSON, libcurl and theirs) come from the system root.
#
# Unit tests run on this machine under qemu's user-mode emulator (scripts/mipsel-run.sh) with the C
# library and loader of the system root's libc6 package rather than the cross compiler's copy: under
# the emulator a forked child of a program started by that copy's loader dies of SIGSEGV before it can
# exec, while the packaged loader forks cleanly. A test that starts /bin/sh gets the host's shell,
# which the kernel runs natively.

# Target root file system overlay:
#   cmake --preset mipsel && cmake --build --preset mipsel
#   scripts/mipsel-rootfs.sh /path/to/overlay
# lays the stripped programs, libraries and the applet links of /usr/sbin/svcmux/ under the overlay
# folder as they sit on the device (see that script).

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_LIBRARY_ARCHITECTURE mipsel-linux-gnu)

set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_STRIP mipsel-linux-gnu-strip CACHE FILEPATH "strip for the target")

get_filename_component(mipsel_sysroot ${CMAKE_CURRENT_LIST_DIR}/../build/mipsel-sysroot ABSOLUTE)
if(NOT EXISTS ${mipsel_sysroot}/.packages)
  message(FATAL_ERROR "no mipsel system root in ${mipsel_sysroot}: run scripts/setup.sh (as root) "
                      "or scripts/mipsel-sysroot.sh")
endif()
set(CMAKE_SYSROOT ${mipsel_sysroot})
set(CMAKE_FIND_ROOT_PATH ${mipsel_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/mipsel-run.sh ${mipsel_sysroot})

# The host's pkg-config would hand out the host's libraries; look only at the system root's.
set(ENV{PKG_CONFIG_LIBDIR} ${mipsel_sysroot}/usr/lib/mipsel-linux-gnu/pkgconfig:${mipsel_sysroot}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${mipsel_sysroot})
