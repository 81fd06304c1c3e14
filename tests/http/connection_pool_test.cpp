#include "http/connection_pool.h"

#include <chrono>

#include <gtest/gtest.h>

#include "http/io_pool.h"
#include "support/scripted_server.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ScriptedServer;
namespace asio = boost::asio;

ConnectionKey KeyOf(const ScriptedServer &server, const std::string &host = "127.0.0.1") {
    return ConnectionKey{false, host, std::to_string(server.port()), nullptr};
}

// A connection to server, made the way an exchange would have left it. Every
// connection the server accepts stays silent until the client closes it.
std::unique_ptr<Connection> Connect(ScriptedServer &server, const ConnectionKey &key) {
    auto connection = std::make_unique<Connection>(IoPool::Instance().service(), key, nullptr);
    connection->socket().connect(
        asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
    return connection;
}

ScriptedServer &Silent(ScriptedServer &server) {
    server.SetFallback({testsupport::WaitForPeerClose()});
    return server;
}

std::shared_ptr<ConnectionPool> MakePool(std::size_t perServer, std::size_t total,
                                         std::chrono::milliseconds idle = 60s) {
    return std::make_shared<ConnectionPool>(IoPool::Instance().service(),
                                            ConnectionPool::Limits{perServer, total, idle});
}

std::uint16_t LocalPort(Connection &connection) {
    return connection.socket().local_endpoint().port();
}

TEST(ConnectionPool, TakeGivesTheNewestKeptConnectionOfItsKeyOnly) {
    ScriptedServer server;
    Silent(server);
    auto pool = MakePool(4, 8);
    ConnectionKey key = KeyOf(server);
    auto older = Connect(server, key);
    auto newer = Connect(server, key);
    std::uint16_t olderPort = LocalPort(*older), newerPort = LocalPort(*newer);
    pool->Give(std::move(older));
    pool->Give(std::move(newer));

    // Another scheme, name, port or trust configuration is another server.
    TlsClientSettings otherTrust;
    const ConnectionKey others[] = {
        {true, key.host, key.port, nullptr},
        {false, "localhost", key.port, nullptr},
        {false, key.host, "1", nullptr},
        {false, key.host, key.port, &otherTrust},
    };
    for (const ConnectionKey &other : others)
        EXPECT_EQ(pool->Take(other), nullptr) << other.host << ":" << other.port;

    auto first = pool->Take(key);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LocalPort(*first), newerPort);
    auto second = pool->Take(key);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(LocalPort(*second), olderPort);
    EXPECT_EQ(pool->Take(key), nullptr);
    EXPECT_EQ(pool->IdleCount(), 0u);
}

TEST(ConnectionPool, ConnectionsTheServerClosedOrWroteToAreDropped) {
    ScriptedServer server;
    // The first connection stays open; the second is closed by the server,
    // the third gets bytes nobody asked for.
    server.Push({testsupport::WaitForPeerClose()});
    server.Push({testsupport::Close()});
    server.Push({testsupport::Send("HTTP/1.1 200 OK\r\n"), testsupport::WaitForPeerClose()});
    auto pool = MakePool(4, 8);
    ConnectionKey key = KeyOf(server);
    auto open = Connect(server, key);
    std::uint16_t openPort = LocalPort(*open);
    auto closed = Connect(server, key);
    auto written = Connect(server, key);
    // Until the server's close or bytes have reached this side.
    closed->socket().wait(asio::ip::tcp::socket::wait_read);
    written->socket().wait(asio::ip::tcp::socket::wait_read);
    pool->Give(std::move(open));
    pool->Give(std::move(closed));
    pool->Give(std::move(written));

    auto taken = pool->Take(key);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(LocalPort(*taken), openPort);
    EXPECT_EQ(pool->Take(key), nullptr);
}

TEST(ConnectionPool, KeepsAtMostItsBoundPerServerAndInAllClosingTheOldest) {
    ScriptedServer first, second;
    Silent(first);
    Silent(second);
    auto pool = MakePool(2, 3);
    ConnectionKey firstKey = KeyOf(first), secondKey = KeyOf(second);
    for (int i = 0; i < 3; ++i) pool->Give(Connect(first, firstKey));
    EXPECT_EQ(pool->IdleCount(), 2u);
    // The set closed one: the server sees its end.
    first.WaitForFinishedConnections(1);

    for (int i = 0; i < 2; ++i) pool->Give(Connect(second, secondKey));
    EXPECT_EQ(pool->IdleCount(), 3u);
    first.WaitForFinishedConnections(2);
    EXPECT_EQ(second.FinishedConnections(), 0);
    ASSERT_NE(pool->Take(firstKey), nullptr);
    EXPECT_EQ(pool->Take(firstKey), nullptr);
}

TEST(ConnectionPool, ClosesAConnectionIdleForTheLimit) {
    constexpr auto kIdle = 300ms;
    ScriptedServer server;
    Silent(server);
    auto pool = MakePool(4, 8, kIdle);
    ConnectionKey key = KeyOf(server);
    auto keptAt = std::chrono::steady_clock::now();
    pool->Give(Connect(server, key));
    server.WaitForFinishedConnections(1);
    EXPECT_GE(std::chrono::steady_clock::now() - keptAt, kIdle);
    EXPECT_EQ(pool->IdleCount(), 0u);

    // A connection kept later has its own limit.
    pool->Give(Connect(server, key));
    EXPECT_EQ(pool->IdleCount(), 1u);
    server.WaitForFinishedConnections(2);
    EXPECT_EQ(pool->IdleCount(), 0u);
}

TEST(ConnectionPool, CloseAllEmptiesTheSetAndCanRefuseLaterConnections) {
    ScriptedServer server;
    Silent(server);
    auto pool = MakePool(4, 8);
    ConnectionKey key = KeyOf(server);
    pool->Give(Connect(server, key));
    pool->Give(Connect(server, key));
    pool->CloseAll();
    EXPECT_EQ(pool->IdleCount(), 0u);
    server.WaitForFinishedConnections(2);

    pool->Give(Connect(server, key));
    EXPECT_EQ(pool->IdleCount(), 1u);
    // The way the process's exit leaves it: nothing kept from then on.
    pool->CloseAll(true);
    pool->Give(Connect(server, key));
    EXPECT_EQ(pool->IdleCount(), 0u);
    server.WaitForFinishedConnections(4);
}

}  // namespace
