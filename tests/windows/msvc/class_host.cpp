// A C++ host of CHttpSocket built in Microsoft's ABI, linked against
// ossbridge.lib and using the header as it is, against the local storage
// service:
//   class_host HOST OBJECT BODY
// fetches http://HOST/OBJECT, whose content is BODY, with objects on the
// stack, by new and delete, by new[] and delete[]; copies and assigns; asks
// typeid and dynamic_cast. Every member call is checked for its stack
// balance. Built three times: with msvcrt's malloc and free; with those of a
// stand-in runtime DLL (HOST_STANDIN_HEAP), whose counts show that the
// library frees a deleted object with the runtime of the module deleting it;
// and importing no free at all, on the process heap (HOST_PROCESS_HEAP), as
// a host of a static C runtime is.
// Exit status 0 when everything answers as expected; each failure prints
// one line.
#include "measure.h"
#include "ossbridge.h"
#include "runtime.h"

#ifdef HOST_STANDIN_HEAP
// The stand-in runtime's counts of the frees it was given, and whether a
// block is of its heap.
extern "C" __declspec(dllimport) void __cdecl StandinCounts(long *own, long *foreign);
extern "C" __declspec(dllimport) int __cdecl StandinOwns(const void *block);
#endif

// Microsoft's type_info as the C runtime DLL exports it (a host normally
// has it from <typeinfo>). Its vtable is the runtime's static part, which
// this host has none of: descriptors the compiler emits point at a stand-in.
class __declspec(dllimport) type_info {
public:
    virtual ~type_info();
    int operator==(const type_info &other) const;
    const char *name() const;
    const char *raw_name() const;

private:
    void *undecoratedName_;
    char decoratedName_[1];
};
namespace std {
using ::type_info;
}
extern "C" const void *const TypeInfoVtableStandIn[1] = {nullptr};
#pragma comment(linker, "/alternatename:??_7type_info@@6B@=_TypeInfoVtableStandIn")

// The allocation functions of this host, on its runtime's heap.
namespace {
#ifdef HOST_PROCESS_HEAP
void *Allocate(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size ? size : 1); }
void Release(void *block) { HeapFree(GetProcessHeap(), 0, block); }
#else
void *Allocate(size_t size) { return malloc(size ? size : 1); }
void Release(void *block) { free(block); }
#endif
}  // namespace
void *operator new(size_t size) { return Allocate(size); }
void *operator new[](size_t size) { return Allocate(size); }
void operator delete(void *block) noexcept { Release(block); }
void operator delete[](void *block) noexcept { Release(block); }
void operator delete(void *block, size_t) noexcept { Release(block); }
void operator delete[](void *block, size_t) noexcept { Release(block); }

namespace {

// The layout the library's compiler gives the class (checked there too).
static_assert(sizeof(CHttpSocket) == 2336, "CHttpSocket's layout");

constexpr int kPort = 80;
constexpr int kReceiveLimitMs = 10000;

int failures = 0;
const char *host = nullptr;
const char *object = nullptr;
const char *body = nullptr;

void Fail(const char *what, const char *detail = nullptr) {
    printf("FAIL: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    ++failures;
}

void Check(bool ok, const char *what) {
    if (!ok) Fail(what);
}

unsigned StackPointer() {
    unsigned esp;
    __asm__ volatile("movl %%esp, %0" : "=r"(esp) : : "memory");
    return esp;
}

void CheckBalance(unsigned before, unsigned after, const char *call) {
    if (before == after) return;
    char detail[160];
    _snprintf(detail, sizeof detail, "%s moved the stack by %d bytes", call,
              static_cast<int>(before - after));
    Fail("unbalanced call", detail);
}

// The stack pointer just before and just after one compiled call.
#define BALANCED(call)                        \
    ({                                        \
        unsigned before_ = StackPointer();    \
        auto result_ = (call);                \
        unsigned after_ = StackPointer();     \
        CheckBalance(before_, after_, #call); \
        result_;                              \
    })
#define BALANCED_VOID(call)                   \
    do {                                      \
        unsigned before_ = StackPointer();    \
        call;                                 \
        unsigned after_ = StackPointer();     \
        CheckBalance(before_, after_, #call); \
    } while (0)

HMODULE Library() { return GetModuleHandleA("ossbridge.dll"); }

const void *Export(const char *name) {
    const void *address = reinterpret_cast<const void *>(GetProcAddress(Library(), name));
    if (!address) Fail("not exported", name);
    return address;
}

const void *Vtable(const CHttpSocket *socket) { return *reinterpret_cast<void *const *>(socket); }

// A member called by its Microsoft name: this in ECX, the arguments
// removed by the callee.
int CallMember(const char *name, void *self, int count, const int *args) {
    int unpopped = 0;
    int result = CallMeasured(Export(name), self, count, args, &unpopped);
    if (unpopped != 0) Fail("a member left its arguments on the stack", name);
    return result;
}

// Slot 0 of the object's vtable: the deleting destructor.
void *CallDeletingDestructor(CHttpSocket *self, unsigned flags) {
    int args[] = {static_cast<int>(flags)};
    int unpopped = 0;
    const void *slot = *static_cast<void *const *>(Vtable(self));
    int result = CallMeasured(slot, self, 1, args, &unpopped);
    if (unpopped != 0) Fail("the deleting destructor left its flags on the stack");
    return reinterpret_cast<void *>(result);
}

int Digits(const wchar_t *text) {
    int value = 0;
    for (; *text >= L'0' && *text <= L'9'; ++text) value = value * 10 + (*text - L'0');
    return value;
}

// One GET of the object on a socket: connect, request, the header by whole,
// line and field, the status, the body.
void Fetch(CHttpSocket &socket, const char *how) {
    char hostName[256], path[256];
    _snprintf(hostName, sizeof hostName, "%s", host);
    _snprintf(path, sizeof path, "%s", object);
    if (!BALANCED(socket.Socket())) return Fail("Socket", how);
    Check(BALANCED(socket.SetTimeout(kReceiveLimitMs, 0)) == 1, "SetTimeout");
    if (!BALANCED(socket.Connect(hostName, kPort))) return Fail("Connect", how);
    long length = 0;
    const char *request =
        BALANCED(socket.FormatRequestHeader(hostName, path, length, nullptr, nullptr, 0, 0, 0));
    char copy[1024];
    Check(request && length > 0, "FormatRequestHeader");
    Check(BALANCED(socket.GetRequestHeader(copy, sizeof copy)) == length &&
              __builtin_memcmp(copy, request, static_cast<size_t>(length)) == 0,
          "GetRequestHeader");
    if (!BALANCED(socket.SendRequest(request, length))) return Fail("SendRequest", how);
    int headerLength = 0;
    const char *header = BALANCED(socket.GetResponseHeader(headerLength));
    Check(header && headerLength > 0, "GetResponseHeader");
    char line[256];
    int lineLength = BALANCED(socket.GetResponseLine(line, sizeof line));
    Check(lineLength > 12 && __builtin_memcmp(line, "HTTP/1.1 200", 12) == 0, "GetResponseLine");
    Check(BALANCED(socket.GetServerState()) == 200, "GetServerState");
    wchar_t value[32];
    int valueLength = BALANCED(socket.GetField(L"Content-Length", value, 32));
    int wanted = static_cast<int>(__builtin_strlen(body));
    if (valueLength <= 0 || Digits(value) != wanted) return Fail("GetField Content-Length", how);
    char received[512];
    long total = 0;
    while (total < wanted) {
        long n = BALANCED(socket.Receive(received + total, sizeof received - total));
        if (n <= 0) break;
        total += n;
    }
    if (total != wanted || __builtin_memcmp(received, body, static_cast<size_t>(wanted)) != 0)
        Fail("the body received", how);
    Check(BALANCED(socket.CloseSocket()) == 1, "CloseSocket");
}

// A host-derived class: its RTTI is this host's, its base the library's.
struct Derived : CHttpSocket {
    int extra = 7;
};

// Whether block is a block of this host's heap (msvcrt's or the process
// heap: a live one).
bool OfHostHeap(void *block) {
#if defined(HOST_STANDIN_HEAP)
    return StandinOwns(block) != 0;
#elif defined(HOST_PROCESS_HEAP)
    return HeapValidate(GetProcessHeap(), 0, block) != 0;
#else
    return HeapValidate(_get_heap_handle(), 0, block) != 0;
#endif
}

long OwnFrees() {
#ifdef HOST_STANDIN_HEAP
    long own = 0, foreign = 0;
    StandinCounts(&own, &foreign);
    if (foreign != 0) Fail("the stand-in runtime was given a block of another heap");
    return own;
#else
    return 0;
#endif
}

// A block of this host's heap that the library or the host freed went back
// to this host's runtime: the stand-in counted it, or the heap no longer
// holds it.
void ExpectFreed(void *block, long ownFreesBefore, const char *what) {
#ifdef HOST_STANDIN_HEAP
    (void)block;
    if (OwnFrees() != ownFreesBefore + 1) Fail("not freed by the host's runtime", what);
#else
    (void)ownFreesBefore;
    if (OfHostHeap(block)) Fail("not freed by the host's runtime", what);
#endif
}

void OnTheStack() {
    CHttpSocket socket;
    const void *vtable = Export("??_7CHttpSocket@@6B@");
    Check(Vtable(&socket) == vtable, "a constructed object's vtable is ??_7CHttpSocket@@6B@");
    Check(BALANCED(socket.GetServerState()) == -1, "no status before a response");
    Fetch(socket, "an object on the stack");

    // A copy takes the header and the state over; an assignment too.
    CHttpSocket copy(socket);
    Check(Vtable(&copy) == vtable, "a copy's vtable");
    Check(BALANCED(copy.GetServerState()) == 200, "the copy keeps the response header");
    CHttpSocket *assigned = new CHttpSocket;
    CHttpSocket *result = BALANCED(&assigned->operator=(copy));
    Check(result == assigned, "operator= returns its object");
    Check(BALANCED(assigned->GetServerState()) == 200, "the assigned object has the header");
    int copiedLength = 0, originalLength = 0;
    BALANCED(copy.GetResponseHeader(originalLength));
    BALANCED(assigned->GetResponseHeader(copiedLength));
    Check(copiedLength > 0 && copiedLength == originalLength, "the assigned response header");
    BALANCED_VOID(delete assigned);
}

void ByNewAndDelete() {
    CHttpSocket *socket = BALANCED(new CHttpSocket);
    Check(OfHostHeap(socket), "new takes the host's heap");
    Fetch(*socket, "an object of new");
    Check(typeid(*socket) == typeid(CHttpSocket), "typeid of an object the library built");
    Check(__builtin_strcmp(typeid(*socket).raw_name(), ".?AVCHttpSocket@@") == 0,
          "typeid's decorated name");
    Check(__builtin_strcmp(typeid(*socket).name(), "class CHttpSocket") == 0, "typeid's name");
    Check(dynamic_cast<Derived *>(socket) == nullptr, "dynamic_cast to a class it is not");
    Derived derived;
    CHttpSocket *base = &derived;
    Check(dynamic_cast<Derived *>(base) == &derived && derived.extra == 7,
          "dynamic_cast of a host-derived object");
    Check(typeid(*base) == typeid(Derived), "typeid of a host-derived object");
    long before = OwnFrees();
    BALANCED_VOID(delete socket);
    ExpectFreed(socket, before, "delete");
}

void ByNewAndDeleteArrays() {
    const void *vtable = Export("??_7CHttpSocket@@6B@");
    CHttpSocket *sockets = BALANCED(new CHttpSocket[3]);
    for (int i = 0; i < 3; ++i) Check(Vtable(&sockets[i]) == vtable, "an array element's vtable");
    Fetch(sockets[1], "an element of new[]");
    void *block = reinterpret_cast<char *>(sockets) - sizeof(size_t);
    long before = OwnFrees();
    BALANCED_VOID(delete[] sockets);
    ExpectFreed(block, before, "delete[]");

    // Microsoft's compiler deletes an array through slot 0 with flags 3
    // (free, array); this clang destroys the elements itself, so the host
    // makes that call as Microsoft's compiler would.
    sockets = new CHttpSocket[2];
    block = reinterpret_cast<char *>(sockets) - sizeof(size_t);
    Check(*static_cast<size_t *>(block) == 2, "the array's element count before it");
    before = OwnFrees();
    Check(CallDeletingDestructor(sockets, 3) == block, "the vector deleting destructor's block");
    ExpectFreed(block, before, "the vector deleting destructor");

    // Flags 0: destroy only, the memory stays the caller's.
    CHttpSocket *socket = new CHttpSocket;
    before = OwnFrees();
    Check(CallDeletingDestructor(socket, 0) == socket, "the deleting destructor's block");
    Check(OwnFrees() == before && OfHostHeap(socket), "flags 0 keep the memory");
    operator delete(socket);
}

// The special members by their Microsoft names: constructors return this.
void SpecialMembers() {
    void *memory = operator new(sizeof(CHttpSocket));
    void *other = operator new(sizeof(CHttpSocket));
    auto self = static_cast<CHttpSocket *>(memory);
    Check(CallMember("??0CHttpSocket@@QAE@XZ", memory, 0, nullptr) == reinterpret_cast<int>(memory),
          "the constructor returns this");
    int source[] = {reinterpret_cast<int>(memory)};
    Check(
        CallMember("??0CHttpSocket@@QAE@ABV0@@Z", other, 1, source) == reinterpret_cast<int>(other),
        "the copy constructor returns this");
    Check(CallMember("??4CHttpSocket@@QAEAAV0@ABV0@@Z", other, 1, source) ==
              reinterpret_cast<int>(other),
          "operator= returns its object");
    Check(CallMember("?GetServerState@CHttpSocket@@QAEHXZ", self, 0, nullptr) == -1,
          "GetServerState by name");
    CallMember("??1CHttpSocket@@UAE@XZ", other, 0, nullptr);
    CallMember("??1CHttpSocket@@UAE@XZ", memory, 0, nullptr);
    operator delete(other);
    operator delete(memory);
}

// GetObjectUrl's array is this host's to free with delete[].
void ObjectAddress() {
    char *url = nullptr;
    long before = OwnFrees();
    Check(GetObjectUrl("b", "d/", "n.txt", &url) == OSS_OK && url, "GetObjectUrl");
    Check(url && OfHostHeap(url), "the address is a block of the host's heap");
    delete[] url;
    ExpectFreed(url, before, "the address freed with delete[]");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        printf("usage: class_host HOST OBJECT BODY\n");
        return 2;
    }
    host = argv[1];
    object = argv[2];
    body = argv[3];
    SpecialMembers();
    OnTheStack();
    ByNewAndDelete();
    ByNewAndDeleteArrays();
    ObjectAddress();
    if (failures == 0) printf("class host: ok\n");
    return failures == 0 ? 0 : 1;
}
