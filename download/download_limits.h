#pragma once

// Sizes and time limits of the direct download.
namespace download {

// Request and response header buffers of CHttpSocket, terminator included.
constexpr int kHeaderCapacity = 1024;
// Bytes asked for by each body receive; the progress count is in these.
constexpr long kTransferBlock = 1024;
// A progress report on every this many receives.
constexpr long long kProgressEvery = 10;
// Longest silence on a receive (and on a send or connect) before it fails.
constexpr int kReceiveLimitMs = 10000;
// File writes are gathered into runs of this size.
constexpr long kWriteRun = 64 * 1024;

}  // namespace download
