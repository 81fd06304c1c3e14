#include "exports/login_registry.h"

#include <mutex>

namespace {

std::mutex &RegistryLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<COssFileOpr> &Slot() {
    static std::shared_ptr<COssFileOpr> context;
    return context;
}

}  // namespace

std::shared_ptr<COssFileOpr> CurrentLogin() {
    std::lock_guard<std::mutex> hold(RegistryLock());
    return Slot();
}

bool InstallLogin(const std::shared_ptr<COssFileOpr> &context) {
    std::lock_guard<std::mutex> hold(RegistryLock());
    if (Slot()) return false;
    Slot() = context;
    return true;
}

std::shared_ptr<COssFileOpr> RemoveLogin() {
    std::lock_guard<std::mutex> hold(RegistryLock());
    std::shared_ptr<COssFileOpr> context;
    context.swap(Slot());
    return context;
}
