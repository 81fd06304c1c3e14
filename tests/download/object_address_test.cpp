#include <gtest/gtest.h>

#include <string>

#include "download/object_address.h"

namespace {

// How an address splits into what the request is sent to; the key's
// encoding and the refused addresses are seen on the wire in
// file_download_test.cpp.
TEST(ReadObjectAddress, HostPortAndHostLine) {
    struct Case {
        std::string url;
        std::string host;
        int port;
        std::string hostField;
        std::string target;
    } cases[] = {
        {"http://b.oss.example.com/dir/a.txt", "b.oss.example.com", 80, "b.oss.example.com",
         "/dir/a.txt"},
        {"HTTP://h:8080/a", "h", 8080, "h:8080", "/a"},
        {"http://h:80/a", "h", 80, "h", "/a"},
        {"http://h:00081/a", "h", 81, "h:81", "/a"},
        {"http://h", "h", 80, "h", "/"},
        {"http://my-host-1.test/a:b@c", "my-host-1.test", 80, "my-host-1.test", "/a%3Ab%40c"},
    };
    for (const Case &c : cases) {
        download::ObjectAddress address;
        ASSERT_TRUE(download::ReadObjectAddress(c.url, address)) << c.url;
        EXPECT_EQ(address.host, c.host) << c.url;
        EXPECT_EQ(address.port, c.port) << c.url;
        EXPECT_EQ(address.hostField, c.hostField) << c.url;
        EXPECT_EQ(address.target, c.target) << c.url;
    }
}

}  // namespace
