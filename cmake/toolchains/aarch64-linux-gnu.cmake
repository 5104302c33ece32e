# arm64 Linux with Debian's cross compilers (g++-aarch64-linux-gnu), linked against Debian's own
# arm64 SDL2, unpacked by build-scripts/arm64-sysroot.sh into the arm64 target's build folder.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
get_filename_component(VORONOI_TARGET_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../../build/arm64/sysroot ABSOLUTE)
# Headers and libraries come only from the target's own trees (the cross compiler's C library and
# the unpacked packages); programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${VORONOI_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# SDL's configuration header sits in the multiarch include folder, which the cross compiler does
# not search: given as an include folder, not in the flags, so that CMake quotes the path (the
# checkout's path may hold spaces). SDL's own dependencies are found beside it at link time, not
# on the host: the linker reads the multiarch folder (the sysroot is merged: lib/ is usr/lib/),
# and PulseAudio's private library, which libpulse finds through its run path. That option has no
# CMake variable of its own, so its folders are quoted in the flags, which the build runs
# through the shell.
set(multiarch_include ${VORONOI_TARGET_SYSROOT}/usr/include/${triple})
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${multiarch_include})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${multiarch_include})
set(libdirs usr/lib/${triple} usr/lib/${triple}/pulseaudio)
list(TRANSFORM libdirs PREPEND ${VORONOI_TARGET_SYSROOT}/)
string(REPLACE ";" ":" libdirs "${libdirs}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,\"${libdirs}\"")
# No run path into the build folder: it would differ in every checkout and, though removed on
# install, leave its length in the package's program. Under qemu the sysroot is the programs'
# root, where the loader finds the libraries in their usual places.
set(CMAKE_SKIP_BUILD_RPATH ON)
# pkg-config would otherwise offer the host's x86-64 libraries.
set(ENV{PKG_CONFIG_LIBDIR} ${VORONOI_TARGET_SYSROOT}/usr/lib/${triple}/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
