#pragma once

#include <memory>

class COssFileOpr;

// The process-wide login context. Readers take a shared reference, so a
// logout never frees a context another thread is still using.
std::shared_ptr<COssFileOpr> CurrentLogin();
// Installs `context` unless one exists; false when one exists.
bool InstallLogin(const std::shared_ptr<COssFileOpr> &context);
// Removes and returns the current context (null when there is none).
std::shared_ptr<COssFileOpr> RemoveLogin();
