// CHttpSocket for hosts built with Microsoft's compiler.
//
// On 32-bit x86 Microsoft's C++ ABI and GCC's agree on the class layout and
// on the member calling convention (this in ECX, the callee pops its
// arguments), so the plain members are exported under their Microsoft names
// as aliases of GCC's (msvc_abi.def). Three things differ, bridged here:
// - Microsoft's constructors return this in EAX (a caller may use it, as an
//   optimised "return new CHttpSocket" does);
// - slot 0 of Microsoft's vtable is a deleting destructor that takes flags
//   (bit 0: free the memory; bit 1: an array whose element count is stored
//   just before the first element), pops them and returns the block;
// - the word before the vtable points at Microsoft's RTTI record, which
//   typeid and dynamic_cast read.
// Objects a Microsoft host constructs get the vtable below; objects that
// GCC code constructs (mingw hosts, the download) keep GCC's.
#include <cstddef>
#include <new>

#include "exports/host_memory.h"
#include "ossbridge.h"

// Both compilers lay the class out so; a Microsoft host's checks say the same.
static_assert(sizeof(CHttpSocket) == 2336, "CHttpSocket's layout is shared with Microsoft's ABI");
static_assert(sizeof(void *) == 4, "the Microsoft entry points are those of 32-bit x86");

// GCC applies thiscall to the free functions below (this in ECX, the callee
// pops) but warns that it is meant for members.
#pragma GCC diagnostic ignored "-Wattributes"

namespace {

// Microsoft's RTTI records, 32-bit form (plain pointers).
struct TypeDescriptor {
    const void *typeInfoVtable;  // read by nothing: a type_info is never destroyed
    void *undecoratedName;       // filled in by the host runtime's type_info::name()
    char decoratedName[sizeof ".?AVCHttpSocket@@"];
};
struct ClassHierarchyDescriptor;
struct BaseClassDescriptor {
    const TypeDescriptor *type;
    unsigned containedBases;
    int memberDisplacement, vbtableDisplacement, vbaseDisplacement;
    unsigned attributes;
    const ClassHierarchyDescriptor *hierarchy;
};
struct ClassHierarchyDescriptor {
    unsigned signature;
    unsigned attributes;
    unsigned baseCount;
    const BaseClassDescriptor *const *bases;
};
struct CompleteObjectLocator {
    unsigned signature;  // 0: the 32-bit form
    unsigned offset;     // of the vtable pointer in the complete object
    unsigned constructorDisplacementOffset;
    const TypeDescriptor *type;
    const ClassHierarchyDescriptor *hierarchy;
};

// The base class descriptor's attribute "has a class hierarchy descriptor".
constexpr unsigned kHasHierarchy = 0x40;

// Writable: the host runtime caches the readable name in it.
TypeDescriptor typeDescriptor = {nullptr, nullptr, ".?AVCHttpSocket@@"};
extern const ClassHierarchyDescriptor kHierarchy;
// The class itself is its only entry: no base classes.
const BaseClassDescriptor kSelf = {&typeDescriptor, 0, 0, -1, 0, kHasHierarchy, &kHierarchy};
const BaseClassDescriptor *const kBases[] = {&kSelf, nullptr};
const ClassHierarchyDescriptor kHierarchy = {0, 0, 1, kBases};
const CompleteObjectLocator kLocator = {0, 0, 0, &typeDescriptor, &kHierarchy};

// Flags of the deleting destructor.
constexpr unsigned kFreeMemory = 1;
constexpr unsigned kArray = 2;

}  // namespace

extern "C" {

using DeletingDestructor = void *(__attribute__((thiscall)) *)(CHttpSocket *, unsigned);

void *__attribute__((thiscall)) OssMsvcDeletingDestructor(CHttpSocket *self, unsigned flags);

// The locator, then the one slot. The exported vtable symbol is the slot's
// address (OssMsvcVftable, set below).
struct MsvcVtable {
    const CompleteObjectLocator *locator;
    DeletingDestructor slots[1];
};
__attribute__((used)) extern const MsvcVtable OssMsvcVtableWithLocator = {
    &kLocator, {&OssMsvcDeletingDestructor}};

}  // extern "C"

asm(".globl _OssMsvcVftable\n"
    ".set _OssMsvcVftable, _OssMsvcVtableWithLocator + 4\n");

namespace {

void InstallMsvcVtable(CHttpSocket *self) {
    *reinterpret_cast<const void **>(self) = &OssMsvcVtableWithLocator.slots[0];
}

}  // namespace

extern "C" {

CHttpSocket *__attribute__((thiscall)) OssMsvcConstruct(CHttpSocket *self) {
    new (self) CHttpSocket();
    InstallMsvcVtable(self);
    return self;
}

CHttpSocket *__attribute__((thiscall))
OssMsvcCopyConstruct(CHttpSocket *self, const CHttpSocket *other) {
    new (self) CHttpSocket(*other);
    InstallMsvcVtable(self);
    return self;
}

// Memory of a host's new goes back to the runtime of the module that
// deletes it (FreeHostBlock): GCC's operator delete here would free it on
// the wrong heap.
void *__attribute__((thiscall)) OssMsvcDeletingDestructor(CHttpSocket *self, unsigned flags) {
    const void *caller = __builtin_return_address(0);
    void *block = self;
    if (flags & kArray) {
        // The element count sits in the word before the first element; the
        // elements go last to first, as they were built first to last.
        std::size_t *count = reinterpret_cast<std::size_t *>(self) - 1;
        for (std::size_t i = *count; i > 0; --i) self[i - 1].CHttpSocket::~CHttpSocket();
        block = count;
    } else {
        // Qualified: a virtual call would come back here through the vtable.
        self->CHttpSocket::~CHttpSocket();
    }
    if (flags & kFreeMemory) FreeHostBlock(block, caller);
    return block;
}

}  // extern "C"
