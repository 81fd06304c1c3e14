#pragma once

// The Windows API for the platform layer's *_win.cpp files. Lean, so that
// windows.h brings no old winsock.h that would clash with winsock2.h (and
// with Asio, which includes winsock2.h itself).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
