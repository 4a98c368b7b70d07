// The server methods' call hook, which the recording test vault is built on: what it sees, and
// what its answer replaces.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "service/unit_serverFn.h"
#include "support/TestConnection.h"
#include "vault/InProcessVault.h"

namespace {

using Answer = std::vector<std::pair<int, wire::Value>>;

// An in-process vault whose hook records each call and answers piDel with ItemID 7 and true.
class HookedVault : public ::testing::Test {
 protected:
  HookedVault() {
    openTestConnection(connection, vault.port());
    proxy_ = std::make_unique<TServerMethodsKMClient>(connection.DBXConnection());
  }

  TServerMethodsKMClient& proxy() { return *proxy_; }

  std::vector<QString> seen() {
    std::lock_guard lock(mutex_);
    return methods_;
  }
  std::vector<wire::Value> lastArguments() {
    std::lock_guard lock(mutex_);
    return arguments_;
  }

 private:
  // Runs for each call with its bare method name and arguments, replacing the stored arguments so
  // that only the latest call's remain. For piDel it answers ItemID 7 and true, and the method
  // itself does not run. For any other method it returns nullopt, which lets the method run as
  // usual.
  std::optional<Answer> record(const QString& method, const std::vector<wire::Value>& args) {
    std::lock_guard lock(mutex_);
    methods_.push_back(method);
    arguments_ = args;
    if (method == u"piDel") return Answer{{0, wire::Value::int32(7)}, {2, wire::Value::boolean(true)}};
    return std::nullopt;
  }

  // Guards methods_ and arguments_, which the hook writes and seen() and lastArguments() read.
  std::mutex mutex_;
  std::vector<QString> methods_;
  std::vector<wire::Value> arguments_;

 protected:
  // Declared after the recorded state, so that state exists before any hook runs and is destroyed
  // after the vault.
  vault::InProcessVault vault{
      vault::ServerOptions{},
      [this](const QString& m, const std::vector<wire::Value>& a) { return record(m, a); }};
  TSQLConnection connection;
  std::unique_ptr<TServerMethodsKMClient> proxy_;
};

TEST_F(HookedVault, SeesEachCallByItsBareNameAndLetsTheMethodRunWhenItAnswersNothing) {
  EXPECT_EQ(proxy().EchoString(QStringLiteral("ping")), QStringLiteral("ping"));
  // The greeting and the proxy's describe request do not reach it.
  EXPECT_EQ(seen(), std::vector<QString>{QStringLiteral("EchoString")});
  // Only EchoString's arguments, since each call overwrites the last.
  const std::vector<wire::Value> args = lastArguments();
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0].asText(), QStringLiteral("ping"));
}

TEST_F(HookedVault, ItsAnswerStandsForAnEntryMethodBeforeAnyLoginWhileOthersStillNeedOne) {
  // Starts at 3 so that reading 7 shows the hook's answer reached the out parameter.
  std::int32_t itemId = 3;
  EXPECT_TRUE(proxy().piDel(itemId, 42));
  EXPECT_EQ(itemId, 7);
  const std::vector<wire::Value> args = lastArguments();
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[1].asInt32(), 42);

  // piGetList gets no answer from the hook, so the real method runs and refuses without a login,
  // yet the hook still records it.
  try {
    proxy().piGetList(42);
    ADD_FAILURE() << "an entry method the hook lets run must still need a login";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QString::fromUtf16(vault::kSessionEndedText));
  }
  EXPECT_EQ(seen(), (std::vector<QString>{QStringLiteral("piDel"), QStringLiteral("piGetList")}));
}

}  // namespace
