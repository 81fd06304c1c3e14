// The service's limits, each refused as the service words it: object and
// part sizes (from the declared length, before any body arrives), part
// numbers, batch deletes, key lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/service_test.h"
#include "tools/protocol_client.h"

namespace osslocal_test {
namespace {

constexpr std::uint64_t kFiveGiB = std::uint64_t(5) << 30;

class LimitsTest : public ossbridge_e2e::LocalServiceTest {
protected:
    ossbridge_e2e::ServiceOptions Options() const override {
        ossbridge_e2e::ServiceOptions options;
        options.buckets = {"b"};
        return options;
    }
    std::string Host() { return "b." + service().Endpoint(); }
    Reply Call(const std::string &method, const std::string &key, const std::string &query,
               const std::string &body = {}) {
        return Send(method, Host(), "/" + ossbridge_e2e::EncodePath(key) + query, body,
                    Signed(method, "/b/" + key + query, body));
    }
    // A signed PUT head that declares `length` body bytes; none follow. The
    // sending side is then shut, so a server still waiting for the body
    // meets its end and closes without an answer.
    std::string PutHead(const std::string &target, const std::string &resource,
                        std::uint64_t length, bool expect_continue = false) {
        return AnswerTo(Head(target, resource, length, expect_continue));
    }
    std::string Head(const std::string &target, const std::string &resource, std::uint64_t length,
                     bool expect_continue = false) {
        std::string head = "PUT " + target + " HTTP/1.1\r\nHost: " + Host() + "\r\n";
        for (const auto &h : Signed("PUT", resource, ""))
            head += h.first + ": " + h.second + "\r\n";
        head += "Content-Length: " + std::to_string(length) + "\r\n";
        if (expect_continue) head += "Expect: 100-continue\r\n";
        return head + "\r\n";
    }
    // shut_sending: end the request there, as a client that sent all it had.
    std::string AnswerTo(const std::string &bytes, bool shut_sending = true) {
        std::string out;
        asio::io_context io;
        asio::ip::tcp::resolver resolver(io);
        asio::ip::tcp::socket socket(io);
        asio::connect(socket, resolver.resolve(Host(), "80"));
        beast::error_code ec;
        asio::write(socket, asio::buffer(bytes), ec);
        if (ec) return "write failed: " + ec.message();
        if (shut_sending) socket.shutdown(asio::ip::tcp::socket::shutdown_send);
        char chunk[4096];
        while (!ec) out.append(chunk, socket.read_some(asio::buffer(chunk), ec));
        return out;
    }
    std::string Initiate(const std::string &key) {
        return Element(Call("POST", key, "?uploads").body, "UploadId");
    }
};

TEST_F(LimitsTest, BodiesAboveFiveGiBAreRefusedFromTheDeclaredLength) {
    std::string id = Initiate("big");
    ASSERT_EQ(id.size(), 32u);
    const std::string part = "?partNumber=1&uploadId=" + id;
    struct Case {
        const char *name;
        std::string target;
        std::string resource;
        std::uint64_t length;
        bool expect_continue;
        bool refused;
    } cases[] = {
        {"object one byte above", "/big", "/b/big", kFiveGiB + 1, false, true},
        {"object far above, asking to continue", "/big", "/b/big", kFiveGiB * 4, true, true},
        {"part one byte above", "/big" + part, "/b/big" + part, kFiveGiB + 1, false, true},
        // Within the limit the service waits for the body, which never comes.
        {"object of exactly 5 GiB", "/big", "/b/big", kFiveGiB, false, false},
        {"part of exactly 5 GiB", "/big" + part, "/b/big" + part, kFiveGiB, false, false},
    };
    for (const Case &c : cases) {
        std::string answer = PutHead(c.target, c.resource, c.length, c.expect_continue);
        if (c.refused) {
            EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 400") << c.name << "\n" << answer;
            EXPECT_NE(answer.find("<Code>EntityTooLarge</Code>"), std::string::npos) << c.name;
            EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(answer, "") << c.name;
        }
    }
    EXPECT_TRUE(service().Keys("b").empty());
    // The refusals are logged, as every answered request is.
    int refused = 0;
    for (const auto &r : service().Requests()) refused += r.code == "EntityTooLarge";
    EXPECT_EQ(refused, 3);
}

TEST_F(LimitsTest, ClientThatSendsTheBodyAnywayStillReadsTheRefusal) {
    // More than the socket buffers hold: the service must go on reading (and
    // dropping) it after its answer, or the client's write fails on a reset.
    std::string answer = AnswerTo(
        Head("/big", "/b/big", kFiveGiB + 1) + std::string(std::size_t(16) << 20, 'x'), false);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 400") << answer.substr(0, 200);
    EXPECT_NE(answer.find("<Code>EntityTooLarge</Code>"), std::string::npos);
}

TEST_F(LimitsTest, PartNumbersRunFromOneToTenThousand) {
    std::string id = Initiate("k");
    struct Case {
        const char *number;
        int status;
    } cases[] = {{"0", 400}, {"1", 200}, {"10000", 200}, {"10001", 400}, {"-1", 400}, {"x", 400}};
    for (const Case &c : cases) {
        Reply reply = Call("PUT", "k", std::string("?partNumber=") + c.number + "&uploadId=" + id,
                           "part bytes");
        EXPECT_EQ(reply.status, c.status) << c.number << "\n" << reply.body;
        if (c.status == 400) {
            EXPECT_EQ(Element(reply.body, "Code"), "InvalidArgument") << c.number;
        }
    }
}

TEST_F(LimitsTest, BatchDeleteTakesAtMostThousandKeysOfAtMost1023Bytes) {
    auto body = [](int count, const std::string &key_of_first) {
        std::string xml = "<Delete><Quiet>true</Quiet>";
        for (int i = 0; i < count; ++i)
            xml += "<Object><Key>" + (i == 0 ? key_of_first : "k" + std::to_string(i)) +
                   "</Key></Object>";
        return xml + "</Delete>";
    };
    ASSERT_TRUE(service().PutObject("b", "keep", "1"));
    struct Case {
        const char *name;
        std::string body;
        int status;
        const char *code;
    } cases[] = {
        {"1001 keys", body(1001, "keep"), 400, "MalformedXML"},
        {"a key of 1024 bytes", body(2, std::string(1024, 'x')), 400, "InvalidObjectName"},
        {"1000 keys, one of 1023 bytes", body(1000, std::string(1023, 'x')), 200, ""},
    };
    for (const Case &c : cases) {
        Reply reply =
            Send("POST", Host(), "/?delete", c.body, Signed("POST", "/b/?delete", c.body));
        EXPECT_EQ(reply.status, c.status) << c.name << "\n" << reply.body.substr(0, 300);
        EXPECT_EQ(Element(reply.body, "Code"), c.code) << c.name;
        // A refused batch deletes nothing.
        if (c.status != 200) {
            EXPECT_EQ(service().Keys("b"), std::vector<std::string>{"keep"}) << c.name;
        }
    }
}

TEST_F(LimitsTest, KeysAreAtMost1023Bytes) {
    const std::string longest(1023, 'k'), too_long(1024, 'k');
    // Three bytes a character: 341 of them fit, 342 do not.
    std::string chinese_fits, chinese_too_long;
    for (int i = 0; i < 341; ++i) chinese_fits += "\xE4\xB8\xAD";
    chinese_too_long = chinese_fits + "\xE4\xB8\xAD";
    struct Case {
        const char *name;
        std::string key;
        int status;
    } cases[] = {{"1023 bytes", longest, 200},
                 {"1024 bytes", too_long, 400},
                 {"1023 bytes of Chinese", chinese_fits, 200},
                 {"1026 bytes of Chinese", chinese_too_long, 400}};
    for (const Case &c : cases) {
        Reply put = Call("PUT", c.key, "", "v");
        EXPECT_EQ(put.status, c.status) << c.name;
        Reply initiate = Call("POST", c.key, "?uploads");
        EXPECT_EQ(initiate.status, c.status) << c.name;
        if (c.status == 400) {
            EXPECT_EQ(Element(put.body, "Code"), "InvalidObjectName") << c.name;
            EXPECT_EQ(Element(initiate.body, "Code"), "InvalidObjectName") << c.name;
        }
    }
    EXPECT_EQ(service().Keys("b"), (std::vector<std::string>{longest, chinese_fits}));
}

}  // namespace
}  // namespace osslocal_test
