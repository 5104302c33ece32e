// A record of the SDL calls made by the code linked into a test program. The link wraps each
// traced SDL function (ld's --wrap, see tests/unit/CMakeLists.txt): every call from the program's
// code lands in __wrap_SDL_X, which appends one line and then calls the real SDL_X. SDL itself is
// not replaced, only watched, so the calls behave exactly as they do in the demo.
//
// Two environment variables serve whole programs linked this way:
// - VORONOI_SDL_TRACE=FILE: at exit, the record is written to FILE, one call per line;
// - VORONOI_QUIT_AT_POLL=N: right before the N-th SDL_PollEvent call, a quit request is pushed
//   onto SDL's real event queue, as a window manager's close button would.
#pragma once

#include <string>
#include <vector>

// The calls since the last ClearSdlTrace, oldest first, such as
// "SDL_CreateTexture(renderer1, 0x16362004, 0, 640, 480) -> texture1". SDL objects and pixel
// buffers are named by kind and the order in which they first appear; a null pointer is "null".
std::vector<std::string> SdlTrace();

// Besides the SDL calls, the program's new[] and the release of what it returned with delete[] are
// recorded, as "new[] 1228800 -> pixels1" and "delete[] pixels1".

// Forgets the recorded calls and the names given so far.
void ClearSdlTrace();
