#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The status of a response head: the number after its first space, 0 when
// there is none.
int ResponseStatus(const std::string &headerText);

// Takes the body bytes of a response as they arrive and knows when the body
// is complete: a Content-Length body, a chunked body (decoded as it goes) or,
// without either, a body that ends with the connection.
class BodyReader {
public:
    enum class Status { NeedMore, Done, Failed };

    // headerText: the whole head including its blank line.
    explicit BodyReader(const std::string &headerText);

    Status Feed(const char *bytes, std::size_t count);
    // The peer ended the stream: complete for a body read to the end,
    // truncated (Failed) for any other body not yet Done.
    Status EndOfStream();

    Status status() const { return status_; }
    // The decoded body; valid once Done.
    std::string &body() { return body_; }
    // True once the response has ended where its own framing says, with no
    // byte after it, on an HTTP/1.1 connection the peer keeps open: the
    // connection then stands at the start of the next response.
    bool LeavesConnectionReusable() const;

private:
    enum class Framing { Length, Chunked, ToEnd };
    enum class ChunkState { Size, Data, DataEnd, Trailer };

    Status FeedChunked(const char *bytes, std::size_t count);
    // Handles one complete line of the chunk framing (without its CRLF).
    bool ChunkLine(const std::string &line);

    Framing framing_ = Framing::ToEnd;
    Status status_ = Status::NeedMore;
    bool persistent_ = false;      // HTTP/1.1 without "Connection: close"
    bool surplus_ = false;         // bytes arrived beyond the end of the body
    std::uint64_t remaining_ = 0;  // body bytes still due (Length) or chunk bytes left
    ChunkState chunkState_ = ChunkState::Size;
    std::string line_;  // framing line collected so far
    std::string body_;
};
