#include "http/body_reader.h"

#include <gtest/gtest.h>

namespace {

using Status = BodyReader::Status;

// Feeds the bytes in pieces of `piece` bytes, then ends the stream if asked.
Status FeedAll(BodyReader &reader, const std::string &bytes, std::size_t piece, bool endStream) {
    Status status = reader.status();
    for (std::size_t at = 0; at < bytes.size() && status == Status::NeedMore; at += piece) {
        status = reader.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    if (endStream) status = reader.EndOfStream();
    return status;
}

struct Case {
    const char *name;
    std::string head;
    std::string bytes;
    bool endStream;
    Status expected;
    std::string body;
};

TEST(BodyReader, FramesBodiesByLengthChunksOrEndOfStream) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    const Case cases[] = {
        {"length zero", ok + "Content-Length: 0\r\n\r\n", "", false, Status::Done, ""},
        {"length", ok + "Content-Length: 5\r\n\r\n", "hello", false, Status::Done, "hello"},
        {"length, extra bytes dropped", ok + "Content-Length: 5\r\n\r\n", "helloXYZ", false,
         Status::Done, "hello"},
        {"length, name in any case", ok + "content-length: 2\r\n\r\n", "hi", false, Status::Done,
         "hi"},
        {"length, cut short", ok + "Content-Length: 5\r\n\r\n", "hel", true, Status::Failed, ""},
        {"length, not a number", ok + "Content-Length: 5x\r\n\r\n", "", false, Status::Failed, ""},
        {"to end of stream", ok + "Connection: close\r\n\r\n", "all of it", true, Status::Done,
         "all of it"},
        {"to end of stream, empty", ok + "\r\n", "", true, Status::Done, ""},
        {"no body for 204", "HTTP/1.1 204 No Content\r\n\r\n", "", false, Status::Done, ""},
        {"chunked", chunked, "5\r\nhello\r\n7\r\n, world\r\n0\r\n\r\n", false, Status::Done,
         "hello, world"},
        {"chunked, hex sizes and extensions", chunked, "A;x=1\r\n0123456789\r\n0\r\n\r\n", false,
         Status::Done, "0123456789"},
        {"chunked, trailer fields", chunked, "1\r\nz\r\n0\r\nX-T: 1\r\n\r\n", false, Status::Done,
         "z"},
        {"chunked wins over length", ok + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
         "4\r\nabcd\r\n0\r\n\r\n", false, Status::Done, "abcd"},
        {"chunked, cut short", chunked, "5\r\nhel", true, Status::Failed, ""},
        {"chunked, no final chunk", chunked, "5\r\nhello\r\n", true, Status::Failed, ""},
        {"chunked, bad size", chunked, "zz\r\nhello\r\n", false, Status::Failed, ""},
        {"chunked, data overruns its size", chunked, "2\r\nabc\r\n0\r\n\r\n", false, Status::Failed,
         ""},
    };
    for (const Case &c : cases) {
        // Every split of the stream must give the same outcome.
        for (std::size_t piece = 1; piece <= c.bytes.size() + 1; ++piece) {
            BodyReader reader(c.head);
            Status status = FeedAll(reader, c.bytes, piece, c.endStream);
            EXPECT_EQ(status, c.expected) << c.name << ", pieces of " << piece;
            if (c.expected == Status::Done) {
                EXPECT_EQ(reader.body(), c.body) << c.name << ", pieces of " << piece;
            }
        }
    }
}

TEST(BodyReader, ListingElementSplitAcrossChunksIsDeliveredWhole) {
    BodyReader reader("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    std::string wire = "8\r\n<Key>a/b\r\n7\r\nc</Key>\r\n0\r\n\r\n";
    ASSERT_EQ(reader.Feed(wire.data(), wire.size()), Status::Done);
    EXPECT_EQ(reader.body(), "<Key>a/bc</Key>");
}

}  // namespace
