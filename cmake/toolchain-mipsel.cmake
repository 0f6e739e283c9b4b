# Cross build for the router's processor: 32-bit little-endian MIPS (o32), with Debian's cross
# compiler and the libraries of Debian's mipsel multiarch packages (scripts/setup.sh installs both).
#
# Unit tests run on this machine under qemu's user-mode emulator (scripts/mipsel-run.sh), with the C
# library and loader of the libc6:mipsel package (/lib/ld.so.1, /usr/lib/mipsel-linux-gnu) rather than
# the cross compiler's copy in /usr/mipsel-linux-gnu: under the emulator a forked child of a program
# started by that copy's loader dies of SIGSEGV before it can exec, while the packaged loader forks
# cleanly. A test that starts /bin/sh gets the host's shell, which the kernel runs natively.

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

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/mipsel-run.sh)

# The host's pkg-config would hand out the host's libraries; look only at the mipsel ones.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/mipsel-linux-gnu/pkgconfig:/usr/share/pkgconfig)
