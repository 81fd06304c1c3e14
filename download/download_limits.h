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
// each written to the file as it arrives. Larger blocks mean fewer receive
// and write calls: 256 KiB took a 1 GiB download over loopback from about
// 0.70 s to 0.48 s, where 64 KiB had been.
constexpr long kReceiveBlock = 256 * 1024;
// What TLS reads from the socket ahead of the records it decrypts. TLS hands
// out one record (16 KiB at most) per read however large the block, and a
// read-ahead buffer as large as the receive block made TLS downloads slower
// (its copy no longer stays in the processor's cache).
constexpr long kTlsReadAhead = 64 * 1024;

}  // namespace download
