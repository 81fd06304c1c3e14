#pragma once

#include <functional>
#include <string>

// Completion of one storage request or flow step: the HTTP status (200 to 299
// success), -1 when no response was obtained, or an upload notice code; the
// message and data depend on the request. `data`, when not null, points to an
// object owned by the caller of the callback and is valid only during the call.
using ResultCallback = std::function<void(int code, const std::string &message, void *data)>;
