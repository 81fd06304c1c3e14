// Hosts on this system share the library's C++ runtime: the block is the
// new[] the header names, freed with delete[].
#include "exports/host_memory.h"

#include <new>

char *NewHostArray(std::size_t size, const void * /*caller*/) { return new char[size](); }

void FreeHostBlock(void *block, const void * /*caller*/) { delete[] static_cast<char *>(block); }
