#include "dictionary/DictionaryService.h"

#include "core/Config.h"
#include "testsupport/RawTcpPeer.h"

#include <gtest/gtest.h>

namespace lindora {
namespace {

using namespace std::chrono_literals;
using Outcome = DictionaryService::KeepAliveOutcome;

DictionaryOptions quickOptions(int port)
{
    DictionaryOptions options;
    options.port = port;
    options.requestTimeoutMs = 200;
    options.connectTimeout = 1s;
    return options;
}

TEST(DictionaryServiceTest, OptionsFromConfiguration)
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
}

// A connection that still counts as open but carries nothing (the service hangs):
// the keep-alive closes it and connects anew instead of failing on "already
// connected" for ever.
TEST(DictionaryServiceTest, KeepAliveClosesAStalledConnectionBeforeReconnecting)
{
    test::RawTcpPeer peer;
    DictionaryService service(quickOptions(peer.port()));
    ASSERT_TRUE(service.ConnectDictionary("127.0.0.1"));
    ASSERT_TRUE(peer.accept());
    EXPECT_TRUE(service.ConnectDictionary("127.0.0.1")) << "connected already";

    EXPECT_EQ(service.KeepAlive("127.0.0.1"), Outcome::Reconnected);
    EXPECT_TRUE(peer.waitForClientClose());
    EXPECT_TRUE(peer.accept());
    EXPECT_TRUE(service.client().IsConnected());

    // No service any more: the check and the reconnect both fail.
    peer.resetConnection();
    peer.stopListening();
    EXPECT_EQ(service.KeepAlive("127.0.0.1"), Outcome::Failed);
    EXPECT_FALSE(service.client().IsConnected());
}

TEST(DictionaryServiceTest, NothingConnectsAfterTheClose)
{
    test::RawTcpPeer peer;
    DictionaryService service(quickOptions(peer.port()));
    ASSERT_TRUE(service.ConnectDictionary("127.0.0.1"));
    service.CloseDictionary();
    EXPECT_FALSE(service.client().IsConnected());
    EXPECT_FALSE(service.ConnectDictionary("127.0.0.1"));
    EXPECT_EQ(service.KeepAlive("127.0.0.1"), Outcome::Failed);
    // A failed query lists nothing and leaves record set 0.
    EXPECT_TRUE(service.LoadDefaultTerms().empty());
    EXPECT_EQ(service.currentRecordSet(), 0);
}

} // namespace
} // namespace lindora
