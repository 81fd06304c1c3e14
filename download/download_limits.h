#pragma once

// Sizes and time limits of the direct download.
namespace download {

// Request and response header buffers of CHttpSocket, terminator included.
constexpr int kHeaderCapacity = 1024;
// The block of the download's progress steps: the host sees one step per
// block, as if each were received by a receive of its own.
constexpr long kTransferBlock = 1024;
// A progress report on every this many steps.
constexpr long long kProgressEvery = 10;
// Longest silence on a receive (and on a send or connect) before it fails.
constexpr int kReceiveLimitMs = 10000;
// Bytes asked for by each receive of the download (the head's included),
// each written to the file as it arrives.
constexpr long kReceiveBlock = 64 * 1024;

}  // namespace download
