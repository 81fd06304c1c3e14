#include <gtest/gtest.h>

#include <string>

#include "download/object_address.h"

namespace {

using download::AddressScheme;
using download::ObjectAddress;

// How an address splits into what the request is sent to; the request
// lines themselves, and the refused addresses, are seen on the wire in
// file_download_test.cpp.
TEST(ReadObjectAddress, HostPortAndHostLine) {
    struct Case {
        std::string url;
        std::string host;
        int port;
        std::string hostField;
    } cases[] = {
        {"http://b.oss.example.com/dir/a.txt", "b.oss.example.com", 80, "b.oss.example.com"},
        {"HTTP://h:8080/a", "h", 8080, "h:8080"},
        {"http://h:80/a", "h", 80, "h"},
        {"http://h:00081/a", "h", 81, "h:81"},
        {"http://h", "h", 80, "h"},
        {"http://h:8080?q", "h", 8080, "h:8080"},
        {"http://h:8080#f", "h", 8080, "h:8080"},
    };
    for (const Case &c : cases) {
        ObjectAddress address;
        ASSERT_TRUE(download::ReadObjectAddress(c.url, address)) << c.url;
        EXPECT_EQ(address.scheme, AddressScheme::kHttp) << c.url;
        EXPECT_EQ(address.host, c.host) << c.url;
        EXPECT_EQ(address.port, c.port) << c.url;
        EXPECT_EQ(address.hostField, c.hostField) << c.url;
    }
}

// Path and query as written, each with only what cannot stand in a request
// target encoded; the fragment is dropped.
TEST(ReadObjectAddress, PathAndQueryAreKeptAsWritten) {
    struct Case {
        std::string rest;  // after "http://h", GBK
        std::string path;
        bool hasQuery;
        std::string query;
    } cases[] = {
        {"", "/", false, ""},
        {"/", "/", false, ""},
        {"?a=1", "/", true, "a=1"},
        {"/a?", "/a", true, ""},
        {"/a#", "/a", false, ""},
        {"/dir/a.txt?x-oss-signature=ab%2Fc%3D&x-oss-expires=60#part", "/dir/a.txt", true,
         "x-oss-signature=ab%2Fc%3D&x-oss-expires=60"},
        {"/a?b?c=/d", "/a", true, "b?c=/d"},
        {"/q%3Fx.txt", "/q%3Fx.txt", false, ""},
        {"/100%2525.txt", "/100%2525.txt", false, ""},
        {"/%e4%bd%a0", "/%e4%bd%a0", false, ""},
        // A "%" that starts no escape is a character of the name.
        {"/100%.txt", "/100%25.txt", false, ""},
        {"/%4", "/%254", false, ""},
        {"/%g1%", "/%25g1%25", false, ""},
        {"/a?p=50%&q=%zz", "/a", true, "p=50%25&q=%25zz"},
        // "+" stays: it means a space only in form bodies.
        {"/my file+1.txt", "/my%20file+1.txt", false, ""},
        {"/\"<>\\^`{|}", "/%22%3C%3E%5C%5E%60%7B%7C%7D", false, ""},
        {"/x&y=z;(1)!'*,$@:~-._[]", "/x&y=z;(1)!'*,$@:~-._[]", false, ""},
        {"/tab\there\r\n\x7f", "/tab%09here%0D%0A%7F", false, ""},
        {"/a?q=a b\tc", "/a", true, "q=a%20b%09c"},
        // U+4F60 and U+597D in GBK travel as their UTF-8 bytes.
        {"/\xc4\xe3?n=\xba\xc3", "/%E4%BD%A0", true, "n=%E5%A5%BD"},
    };
    for (const Case &c : cases) {
        ObjectAddress address;
        ASSERT_TRUE(download::ReadObjectAddress("http://h" + c.rest, address)) << c.rest;
        EXPECT_EQ(address.path, c.path) << c.rest;
        EXPECT_EQ(address.hasQuery, c.hasQuery) << c.rest;
        EXPECT_EQ(address.query, c.query) << c.rest;
        EXPECT_EQ(address.target, c.hasQuery ? c.path + "?" + c.query : c.path) << c.rest;
    }
}

// An https address is read as a plain one is, with 443 as its default port;
// the download fetches it over TLS.
TEST(ReadObjectAddress, HttpsHasItsOwnDefaultPort) {
    ObjectAddress address;
    ASSERT_TRUE(download::ReadObjectAddress("HTTPS://b.oss.example.com/a?x=1", address));
    EXPECT_EQ(address.scheme, AddressScheme::kHttps);
    EXPECT_EQ(address.port, 443);
    EXPECT_EQ(address.hostField, "b.oss.example.com");
    EXPECT_EQ(address.target, "/a?x=1");
    ASSERT_TRUE(download::ReadObjectAddress("https://h:80/a", address));
    EXPECT_EQ(address.hostField, "h:80");
    ASSERT_TRUE(download::ReadObjectAddress("https://h:443/a", address));
    EXPECT_EQ(address.hostField, "h");
}

}  // namespace
