// A host's runtime on Windows: the C runtime DLL from which the calling
// module imports free (msvcrt, ucrtbase through its api-ms-win-crt forwarders,
// a msvcr*.dll, ...), whose malloc and free then serve both directions. A
// module importing no free (a static C runtime, or no C runtime at all) gets
// the process heap, which is where a static Universal CRT allocates. Each
// runtime keeps its own heap (msvcrt's is not the process heap), so a block
// must go back to the runtime it came from.
#include <cstring>
#include <new>

#include "exports/host_memory.h"
#include "platform/windows_api.h"

namespace {

using FreeFn = void(__cdecl *)(void *);
using MallocFn = void *(__cdecl *)(std::size_t);

struct HostRuntime {
    FreeFn free = nullptr;      // null: the process heap
    MallocFn malloc = nullptr;  // null: the process heap
};

template <class T> const T *At(HMODULE module, DWORD offset) {
    return reinterpret_cast<const T *>(reinterpret_cast<const char *>(module) + offset);
}

// The address the loader bound for the module's import of free, or null.
FreeFn ImportedFree(HMODULE module) {
    auto dos = At<IMAGE_DOS_HEADER>(module, 0);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
    auto nt = At<IMAGE_NT_HEADERS32>(module, static_cast<DWORD>(dos->e_lfanew));
    if (nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC ||
        nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
        return nullptr;
    const IMAGE_DATA_DIRECTORY &imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0 || imports.Size == 0) return nullptr;
    for (auto entry = At<IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress); entry->Name;
         ++entry) {
        // The names are in the lookup table; the address table holds the
        // bound addresses. Without a lookup table the names are gone.
        if (entry->OriginalFirstThunk == 0) continue;
        auto names = At<IMAGE_THUNK_DATA32>(module, entry->OriginalFirstThunk);
        auto bound = At<IMAGE_THUNK_DATA32>(module, entry->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++bound) {
            if (IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal)) continue;
            auto byName = At<IMAGE_IMPORT_BY_NAME>(module, names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char *>(byName->Name), "free") == 0)
                return reinterpret_cast<FreeFn>(bound->u1.Function);
        }
    }
    return nullptr;
}

HMODULE ModuleAt(const void *address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module))
        return nullptr;
    return module;
}

HostRuntime RuntimeOf(const void *caller) {
    HostRuntime runtime;
    HMODULE module = caller ? ModuleAt(caller) : nullptr;
    if (!module) return runtime;
    runtime.free = ImportedFree(module);
    if (!runtime.free) return runtime;
    // The module that holds the bound free (the runtime itself, also when the
    // import named a forwarder) gives the matching malloc.
    HMODULE crt = ModuleAt(reinterpret_cast<const void *>(runtime.free));
    FARPROC malloc = crt ? GetProcAddress(crt, "malloc") : nullptr;
    if (!malloc) return HostRuntime();
    runtime.malloc = reinterpret_cast<MallocFn>(reinterpret_cast<void *>(malloc));
    return runtime;
}

}  // namespace

char *NewHostArray(std::size_t size, const void *caller) {
    HostRuntime runtime = RuntimeOf(caller);
    void *block = runtime.malloc ? runtime.malloc(size) : HeapAlloc(GetProcessHeap(), 0, size);
    if (!block) throw std::bad_alloc();
    std::memset(block, 0, size);
    return static_cast<char *>(block);
}

void FreeHostBlock(void *block, const void *caller) {
    if (!block) return;
    HostRuntime runtime = RuntimeOf(caller);
    if (runtime.free) {
        runtime.free(block);
    } else {
        HeapFree(GetProcessHeap(), 0, block);
    }
}
