#pragma once

#include <cstddef>

// Memory that crosses the library's boundary to or from a host: a block the
// host frees with its own runtime (GetObjectUrl's address), and a block the
// host allocated with its own runtime that the library frees (an object of
// a host built with Microsoft's compiler, deleted through the library's
// vtable). caller is an address inside the host's calling module, so that
// the runtime is that module's.

// size bytes, zero-filled; throws std::bad_alloc when there is no memory.
char *NewHostArray(std::size_t size, const void *caller);
// Frees a block of NewHostArray, or one the calling module's runtime made.
void FreeHostBlock(void *block, const void *caller);
