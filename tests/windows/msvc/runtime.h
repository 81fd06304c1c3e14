/* What the hosts built in Microsoft's ABI use of Windows and of a C runtime
 * DLL. They are built with no Microsoft header or library: these
 * declarations, and import libraries made from kernel32.def, ntdll.def,
 * msvcrt.def and msvcrt_heap.def (malloc and free, left out where a host
 * takes them from the stand-in runtime, standin_crt.c). */
#ifndef MSVC_HOST_RUNTIME_H
#define MSVC_HOST_RUNTIME_H

#ifdef __cplusplus
extern "C" {
#endif

typedef __SIZE_TYPE__ size_t;
typedef void *HANDLE;
typedef void *HMODULE;
typedef int BOOL;
typedef unsigned long DWORD;
typedef int(__stdcall *FARPROC)(void);
typedef struct _iobuf FILE;

#define HOST_IMPORT __declspec(dllimport)
#define INFINITE_WAIT 0xFFFFFFFFul
#define WAIT_SIGNALED 0ul

/* kernel32 */
HOST_IMPORT HMODULE __stdcall LoadLibraryA(const char *name);
HOST_IMPORT BOOL __stdcall FreeLibrary(HMODULE module);
HOST_IMPORT FARPROC __stdcall GetProcAddress(HMODULE module, const char *name);
HOST_IMPORT HMODULE __stdcall GetModuleHandleA(const char *name);
HOST_IMPORT HANDLE __stdcall CreateEventA(void *attributes, BOOL manualReset, BOOL initialState,
                                          const char *name);
HOST_IMPORT BOOL __stdcall SetEvent(HANDLE event);
HOST_IMPORT DWORD __stdcall WaitForSingleObject(HANDLE handle, DWORD milliseconds);
HOST_IMPORT BOOL __stdcall CloseHandle(HANDLE handle);
HOST_IMPORT HANDLE __stdcall GetProcessHeap(void);
HOST_IMPORT void *__stdcall HeapAlloc(HANDLE heap, DWORD flags, size_t size);
HOST_IMPORT BOOL __stdcall HeapFree(HANDLE heap, DWORD flags, void *block);
HOST_IMPORT BOOL __stdcall HeapValidate(HANDLE heap, DWORD flags, const void *block);
HOST_IMPORT long __stdcall InterlockedIncrement(long volatile *value);

/* The C runtime DLL */
HOST_IMPORT int __cdecl printf(const char *format, ...);
HOST_IMPORT int __cdecl _snprintf(char *buffer, size_t size, const char *format, ...);
HOST_IMPORT FILE *__cdecl fopen(const char *path, const char *mode);
HOST_IMPORT size_t __cdecl fwrite(const void *data, size_t size, size_t count, FILE *file);
HOST_IMPORT size_t __cdecl fread(void *data, size_t size, size_t count, FILE *file);
HOST_IMPORT int __cdecl fclose(FILE *file);
HOST_IMPORT int __cdecl __getmainargs(int *argc, char ***argv, char ***env, int expand,
                                      int *startInfo);
HOST_IMPORT void __cdecl exit(int status);
HOST_IMPORT size_t __cdecl _msize(void *block);
HOST_IMPORT HANDLE __cdecl _get_heap_handle(void);
#ifndef HOST_RUNTIME_OWN_HEAP
HOST_IMPORT void *__cdecl malloc(size_t size);
HOST_IMPORT void __cdecl free(void *block);
#endif

#ifdef __cplusplus
}
#endif

#endif
