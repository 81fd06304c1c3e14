// A host built with the same compiler, linked against the import library
// and using the header as it is: the flat exports and CHttpSocket directly.
// Nothing here reaches the network. Exit status 0 when everything answers
// as expected; each failure prints one line.
#include <cstdio>
#include <cstring>
#include <string>

#include "ossbridge.h"

namespace {

int failures = 0;

void Check(bool ok, const char *what) {
    if (ok) return;
    std::printf("FAIL: %s\n", what);
    ++failures;
}

}  // namespace

int main() {
    char *url = nullptr;
    Check(GetObjectUrl("photos", "\xD6\xD0\xCE\xC4/", "a b.txt", &url) == OSS_OK, "GetObjectUrl");
    Check(url && std::strcmp(url, "http://photos." OSSBRIDGE_TEST_ENDPOINT
                                  "/\xD6\xD0\xCE\xC4/a b.txt") == 0,
          "the object address");
    delete[] url;  // the library's new[] and this delete[] share msvcrt's heap

    Check(ReSetOssWork() == OSS_NOT_LOGGED, "ReSetOssWork without a login");
    Check(Login_Oss("id", "secret") == OSS_OK, "Login_Oss");
    Check(Login_Oss("id", "secret") == OSS_ALREADY_LOGGED, "a second Login_Oss");
    Check(ReSetOssWork() == OSS_OK, "ReSetOssWork");
    Check(LogOut_Oss() == OSS_OK, "LogOut_Oss");

    // The class through its exported members: constructor, header builder,
    // copy, destructor.
    CHttpSocket client;
    long length = 0;
    char host[] = "photos.example";
    char object[] = "/a.txt";
    const char *header =
        client.FormatRequestHeader(host, object, length, nullptr, nullptr, 0, 0, 0);
    const std::string expected =
        "GET /a.txt HTTP/1.1\r\nHost:photos.example\r\nAccept:*/*\r\n"
        "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
        "Connection:Keep-Alive\r\n\r\n";
    Check(header && std::string(header, static_cast<std::size_t>(length)) == expected,
          "CHttpSocket::FormatRequestHeader");
    CHttpSocket copy(client);
    char again[1024] = {};
    Check(copy.GetRequestHeader(again, sizeof again) == static_cast<int>(expected.size()),
          "CHttpSocket copy keeps the request header");
    Check(copy.GetServerState() == -1, "no status before a response");

    if (failures == 0) std::printf("linked host: ok\n");
    return failures == 0 ? 0 : 1;
}
