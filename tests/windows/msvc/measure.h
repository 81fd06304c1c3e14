/* Stack balance of calls made as Microsoft's compiler makes them. */
#ifndef MSVC_HOST_MEASURE_H
#define MSVC_HOST_MEASURE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Calls fn with count 32-bit arguments pushed right to left and self in ECX
 * (this of a member; unused by the other conventions). Returns EAX, and in
 * *unpopped the bytes the call left on the stack: 0 when the callee removed
 * exactly its arguments, as standard-call functions and members do;
 * negative when it removed more. */
int __cdecl CallMeasured(const void *fn, void *self, int count, const int *args, int *unpopped);

#ifdef __cplusplus
}
#endif

#endif
