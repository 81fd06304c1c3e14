/* A C runtime DLL of its own for one host: malloc and free over a private
 * arena, counting the frees of its own blocks and of foreign ones. A block
 * of it freed anywhere else, or a foreign block freed here, shows in the
 * counts. */
#define HOST_RUNTIME_OWN_HEAP
#include "runtime.h"

#define ARENA_SIZE (1u << 20)
#define BLOCK_ALIGN 16u

static __declspec(align(16)) char arena[ARENA_SIZE];
static long volatile used;
static long volatile ownFrees;
static long volatile foreignFrees;

__declspec(dllexport) int __cdecl StandinOwns(const void *block) {
    return (const char *)block >= arena && (const char *)block < arena + ARENA_SIZE;
}

/* A bump allocator: the host allocates little and never needs the memory back. */
__declspec(dllexport) void *__cdecl malloc(size_t size) {
    long rounded = (long)((size + BLOCK_ALIGN - 1) & ~(size_t)(BLOCK_ALIGN - 1)), start;
    do {
        start = used;
        if ((size_t)start + (size_t)rounded > ARENA_SIZE) return 0;
    } while (__sync_val_compare_and_swap(&used, start, start + rounded) != start);
    return arena + start;
}

__declspec(dllexport) void __cdecl free(void *block) {
    if (!block) return;
    InterlockedIncrement(StandinOwns(block) ? &ownFrees : &foreignFrees);
}

__declspec(dllexport) void __cdecl StandinCounts(long *own, long *foreign) {
    *own = ownFrees;
    *foreign = foreignFrees;
}

BOOL __stdcall StandinEntry(HMODULE module, DWORD reason, void *reserved) {
    (void)module;
    (void)reason;
    (void)reserved;
    return 1;
}
