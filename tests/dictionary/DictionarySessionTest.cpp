#include "dictionary/DictionarySession.h"

#include "core/Config.h"
#include "testsupport/RawTcpPeer.h"

#include <gtest/gtest.h>

namespace lindora {
namespace {

using namespace std::chrono_literals;
using Outcome = DictionarySession::KeepAliveOutcome;

DictionaryOptions quickOptions(int port)
{
    DictionaryOptions options;
    options.port = port;
    options.requestTimeoutMs = 200;
    options.connectTimeout = 1s;
    return options;
}

TEST(DictionarySessionTest, OptionsFromConfiguration)
{
    Config config;
    DictionaryOptions options = DictionaryOptions::fromConfig(config);
    EXPECT_EQ(options.port, 10005);
    EXPECT_EQ(options.connectTimeout, 5s);
    EXPECT_EQ(options.requestTimeoutMs, 6000000);
    config.set("dictionary.port", "10105");
    config.set("dictionary.connect_timeout_seconds", "2");
    options = DictionaryOptions::fromConfig(config);
    EXPECT_EQ(options.port, 10105);
    EXPECT_EQ(options.connectTimeout, 2s);

    // out of range: the default, and one line naming each key
    config.set("dictionary.port", "-1");
    config.set("dictionary.connect_timeout_seconds", "0");
    testing::internal::CaptureStderr();
    options = DictionaryOptions::fromConfig(config);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(options.port, 10005);
    EXPECT_EQ(options.connectTimeout, 5s);
    EXPECT_EQ(report, "lindora: dictionary.port is not a whole number from 1 to 65535; using 10005\n"
                      "lindora: dictionary.connect_timeout_seconds is not a whole number from 1 to 600; using 5\n");
}

// A connection that still counts as open but carries nothing (the service hangs):
// the keep-alive closes it and connects anew instead of failing on "already
// connected" for ever.
TEST(DictionarySessionTest, KeepAliveClosesAStalledConnectionBeforeReconnecting)
{
    test::RawTcpPeer peer;
    DictionarySession session(quickOptions(peer.port()));
    ASSERT_TRUE(session.ConnectDictionary("127.0.0.1"));
    ASSERT_TRUE(peer.accept());
    EXPECT_TRUE(session.ConnectDictionary("127.0.0.1")) << "connected already";

    EXPECT_EQ(session.KeepAlive("127.0.0.1"), Outcome::Reconnected);
    EXPECT_TRUE(peer.waitForClientClose());
    EXPECT_TRUE(peer.accept());
    EXPECT_TRUE(session.client().IsConnected());

    // No service any more: the check and the reconnect both fail.
    peer.resetConnection();
    peer.stopListening();
    EXPECT_EQ(session.KeepAlive("127.0.0.1"), Outcome::Failed);
    EXPECT_FALSE(session.client().IsConnected());
}

TEST(DictionarySessionTest, NothingConnectsAfterTheClose)
{
    test::RawTcpPeer peer;
    DictionarySession session(quickOptions(peer.port()));
    ASSERT_TRUE(session.ConnectDictionary("127.0.0.1"));
    session.CloseDictionary();
    EXPECT_FALSE(session.client().IsConnected());
    EXPECT_FALSE(session.ConnectDictionary("127.0.0.1"));
    EXPECT_EQ(session.KeepAlive("127.0.0.1"), Outcome::Failed);
    // A failed query lists nothing and leaves record set 0.
    EXPECT_TRUE(session.LoadDefaultTerms().empty());
    EXPECT_EQ(session.currentRecordSet(), 0);
}

} // namespace
} // namespace lindora
