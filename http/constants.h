#pragma once

#include <chrono>
#include <cstddef>

namespace http {

// Threads of the process-wide I/O pool.
constexpr int kIoThreads = 4;

// How long an exiting process waits for each I/O thread to leave its handler.
constexpr std::chrono::milliseconds kExitWaitLimit{2000};

// Longest silence a step of an exchange tolerates before it fails.
constexpr std::chrono::milliseconds kSilenceLimit{20000};

// Idle connections kept for reuse: per server (enough for five files of
// three parts each in flight), and in all.
constexpr std::size_t kIdleConnectionsPerServer = 16;
constexpr std::size_t kIdleConnectionsTotal = 32;

// An idle connection is closed after this long, before servers (commonly
// after 60 s or more) close it from their side.
constexpr std::chrono::milliseconds kIdleConnectionLimit{15000};

// File bodies are digested and sent in blocks of this size, so one request
// never holds more than a block of its file in memory.
constexpr std::size_t kFileBlockSize = 256 * 1024;

// Bytes asked of the connection per read.
constexpr std::size_t kReadBlockSize = 64 * 1024;

// Largest response head accepted.
constexpr std::size_t kMaxHeadBytes = 1024 * 1024;

// A response body held in memory is refused beyond this size. The largest
// answers the library asks for (a listing page of 100 keys, a delete result
// of 1000 keys) stay far below it.
constexpr std::size_t kMaxResponseBody = 16 * 1024 * 1024;

// Content type of every request that names none.
constexpr const char *kDefaultContentType = "application/octet-stream";

}  // namespace http
