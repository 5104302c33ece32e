# Windows x86-64 with Debian's MinGW-w64 cross compilers.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
# The win32 thread model (g++-mingw-w64-x86-64-win32), whichever the machine's default: with the
# runtimes linked in statically, programs then need no libwinpthread-1.dll.
set(CMAKE_C_COMPILER ${triple}-gcc-win32)
set(CMAKE_CXX_COMPILER ${triple}-g++-win32)
set(CMAKE_RC_COMPILER ${triple}-windres)
# Hardened as Debian hardens its own programs, SDL2.dll as well: the stack protector, and the
# string and memory functions checked where the compiler knows the buffer's size. Their run-time
# part is MinGW's libssp, which a plain link would take as libssp-0.dll, one more DLL to ship:
# linked with -static it goes into each binary (the system DLLs are still imported, their import
# libraries being static archives). The flags come before the project's own, which keep
# -ffp-contract=off last. No link time in the PE header, so the same sources link to the same
# bytes.
set(hardening "-fstack-protector-strong -D_FORTIFY_SOURCE=2")
set(CMAKE_C_FLAGS_INIT "${hardening}")
set(CMAKE_CXX_FLAGS_INIT "${hardening}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fstack-protector-strong -static -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fstack-protector-strong -static -Wl,--no-insert-timestamp")
# Headers and libraries come only from the target's own tree; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
