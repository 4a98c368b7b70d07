// The hash lane's queue: bounded overall and per key, served in turn across keys.
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "vault/FairQueue.h"

namespace {

// The items in the order they are served, space-separated.
std::string drain(vault::FairQueue<QString>& queue) {
  QString order;
  while (auto item = queue.pop()) order += *item + u' ';
  return order.trimmed().toStdString();
}

TEST(FairQueue, ServesKeysInTurnSoAFloodOfOneKeyDelaysAnotherByOneRoundAtMost) {
  vault::FairQueue<QString> queue(100, 100);
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(queue.push(QStringLiteral("ann"), QStringLiteral("a%1").arg(i)));
  ASSERT_TRUE(queue.push(QStringLiteral("bob"), QStringLiteral("b1")));
  ASSERT_TRUE(queue.push(QStringLiteral("cat"), QStringLiteral("c1")));
  ASSERT_TRUE(queue.push(QStringLiteral("cat"), QStringLiteral("c2")));
  EXPECT_EQ(drain(queue), "a1 b1 c1 a2 c2 a3 a4 a5");
  EXPECT_TRUE(queue.empty());

  // A key that comes back after its line emptied joins the end of the round.
  ASSERT_TRUE(queue.push(QStringLiteral("ann"), QStringLiteral("a6")));
  ASSERT_TRUE(queue.push(QStringLiteral("bob"), QStringLiteral("b2")));
  EXPECT_EQ(queue.pop(), QStringLiteral("a6"));
  ASSERT_TRUE(queue.push(QStringLiteral("ann"), QStringLiteral("a7")));
  EXPECT_EQ(drain(queue), "b2 a7");
}

TEST(FairQueue, RefusesPastItsBoundOverallAndPerKey) {
  vault::FairQueue<QString> queue(3, 2);
  EXPECT_TRUE(queue.push(QStringLiteral("ann"), QStringLiteral("a1")));
  EXPECT_TRUE(queue.push(QStringLiteral("ann"), QStringLiteral("a2")));
  EXPECT_FALSE(queue.push(QStringLiteral("ann"), QStringLiteral("a3")));  // ann's share is full
  EXPECT_TRUE(queue.push(QStringLiteral("bob"), QStringLiteral("b1")));
  EXPECT_FALSE(queue.push(QStringLiteral("cat"), QStringLiteral("c1")));  // the queue is full
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.pop(), QStringLiteral("a1"));
  EXPECT_TRUE(queue.push(QStringLiteral("cat"), QStringLiteral("c1")));
  EXPECT_EQ(drain(queue), "b1 a2 c1");
}

}  // namespace
