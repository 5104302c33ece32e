# Linux on a Debian architecture with Debian's cross compilers (g++-TRIPLET), linked against
# Debian's own SDL2 of that architecture, unpacked by build-scripts/debian-sysroot.sh into the
# architecture's build folder. The build names them (build-scripts/cross-build.sh, from the table
# of tools/lib/targets.sh): -DVORONOI_DEBIAN_TRIPLET=TRIPLET (the compilers' GNU triplet),
# -DVORONOI_DEBIAN_MULTIARCH=NAME (the libraries' folder), -DVORONOI_TARGET_SYSROOT=FOLDER, and
# -DVORONOI_SYSROOT_NEWER_LIBC=ON where the sysroot's C library is newer than the cross
# compiler's. The checks CMake compiles in projects of their own read this file again, so all of
# them are handed on to those.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORONOI_DEBIAN_TRIPLET VORONOI_DEBIAN_MULTIARCH
  VORONOI_TARGET_SYSROOT VORONOI_SYSROOT_NEWER_LIBC)
if(NOT VORONOI_DEBIAN_TRIPLET OR NOT VORONOI_DEBIAN_MULTIARCH OR NOT VORONOI_TARGET_SYSROOT)
  message(FATAL_ERROR "debian.cmake needs -DVORONOI_DEBIAN_TRIPLET, -DVORONOI_DEBIAN_MULTIARCH and -DVORONOI_TARGET_SYSROOT")
endif()
set(triple ${VORONOI_DEBIAN_TRIPLET})
set(multiarch ${VORONOI_DEBIAN_MULTIARCH})
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${triple})
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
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
set(multiarch_include ${VORONOI_TARGET_SYSROOT}/usr/include/${multiarch})
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${multiarch_include})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${multiarch_include})
set(libdirs usr/lib/${multiarch} usr/lib/${multiarch}/pulseaudio)
list(TRANSFORM libdirs PREPEND ${VORONOI_TARGET_SYSROOT}/)
string(REPLACE ";" ":" libdirs "${libdirs}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,\"${libdirs}\"")
# The program links against the cross compiler's C library; SDL and its libraries of a newer
# release refer to that release's, which the linker cannot check against the older one. At run
# time the sysroot's own C library, which has them all, is the one loaded.
if(VORONOI_SYSROOT_NEWER_LIBC)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--allow-shlib-undefined")
endif()
# No run path into the build folder: it would differ in every checkout and, though removed on
# install, leave its length in the package's program. Under qemu the sysroot is the programs'
# root, where the loader finds the libraries in their usual places.
set(CMAKE_SKIP_BUILD_RPATH ON)
# pkg-config would otherwise offer the host's libraries.
set(ENV{PKG_CONFIG_LIBDIR} ${VORONOI_TARGET_SYSROOT}/usr/lib/${multiarch}/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
