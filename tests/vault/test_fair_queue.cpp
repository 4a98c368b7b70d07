// The hash lane's queue: bounded overall and per key, served in turn across keys, and when full
// fair to a key with few items.
#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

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
  for (int i = 1; i <= 5; ++i)
    ASSERT_TRUE(queue.push(QStringLiteral("ann"), QStringLiteral("a%1").arg(i)).taken);
  ASSERT_TRUE(queue.push(QStringLiteral("bob"), QStringLiteral("b1")).taken);
  ASSERT_TRUE(queue.push(QStringLiteral("cat"), QStringLiteral("c1")).taken);
  ASSERT_TRUE(queue.push(QStringLiteral("cat"), QStringLiteral("c2")).taken);
  EXPECT_EQ(drain(queue), "a1 b1 c1 a2 c2 a3 a4 a5");
  EXPECT_TRUE(queue.empty());

  // A key that comes back after its line emptied joins the end of the round.
  ASSERT_TRUE(queue.push(QStringLiteral("ann"), QStringLiteral("a6")).taken);
  ASSERT_TRUE(queue.push(QStringLiteral("bob"), QStringLiteral("b2")).taken);
  EXPECT_EQ(queue.pop(), QStringLiteral("a6"));
  ASSERT_TRUE(queue.push(QStringLiteral("ann"), QStringLiteral("a7")).taken);
  EXPECT_EQ(drain(queue), "b2 a7");
}

TEST(FairQueue, RefusesPastItsBoundOverallAndPerKey) {
  vault::FairQueue<QString> queue(3, 2);
  EXPECT_TRUE(queue.push(QStringLiteral("ann"), QStringLiteral("a1")).taken);
  EXPECT_TRUE(queue.push(QStringLiteral("ann"), QStringLiteral("a2")).taken);
  EXPECT_FALSE(queue.push(QStringLiteral("ann"), QStringLiteral("a3")).taken);  // ann's share is full
  EXPECT_TRUE(queue.push(QStringLiteral("bob"), QStringLiteral("b1")).taken);
  // The queue is full, and bob is only one short of ann.
  EXPECT_FALSE(queue.push(QStringLiteral("bob"), QStringLiteral("b2")).taken);
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.pop(), QStringLiteral("a1"));
  EXPECT_TRUE(queue.push(QStringLiteral("cat"), QStringLiteral("c1")).taken);
  EXPECT_EQ(drain(queue), "b1 a2 c1");
}

// When the queue is full, a key with at least two fewer items than the fullest takes the place of
// that key's newest item, which is handed back; otherwise the item is refused.
TEST(FairQueue, AKeyWithFewItemsTakesThePlaceOfTheNewestItemOfTheFullestKeyWhenFull) {
  struct Push {
    const char* key;
    const char* item;
    const char* outcome;         // "taken", "refused", or the item it displaced
    std::size_t mostForKey = 0;  // 0: the queue's share per key
  };
  struct Case {
    const char* name;
    std::size_t most, mostPerKey;
    std::vector<Push> pushes;
    const char* served;  // the order of the items left
  };
  const Case cases[] = {
      {"a key with none displaces the fullest key's newest",
       3,
       8,
       {{"ann", "a1", "taken"}, {"ann", "a2", "taken"}, {"ann", "a3", "taken"}, {"bob", "b1", "a3"}},
       "a1 b1 a2"},
      {"of equal fullest keys, the first in the round gives way",
       4,
       8,
       {{"ann", "a1", "taken"},
        {"bob", "b1", "taken"},
        {"ann", "a2", "taken"},
        {"bob", "b2", "taken"},
        {"cat", "c1", "a2"}},
       "a1 b1 c1 b2"},
      {"keys of one item each: nobody gives way",
       2,
       8,
       {{"ann", "a1", "taken"}, {"bob", "b1", "taken"}, {"cat", "c1", "refused"}},
       "a1 b1"},
      {"a key one item short of the fullest does not displace it",
       3,
       8,
       {{"ann", "a1", "taken"}, {"ann", "a2", "taken"}, {"bob", "b1", "taken"}, {"bob", "b2", "refused"}},
       "a1 b1 a2"},
      {"the fullest key cannot displace itself",
       2,
       8,
       {{"ann", "a1", "taken"}, {"ann", "a2", "taken"}, {"ann", "a3", "refused"}},
       "a1 a2"},
      {"a key at its share is refused, not displacing",
       3,
       1,
       {{"ann", "a1", "taken"}, {"bob", "b1", "taken"}, {"bob", "b2", "refused"}},
       "a1 b1"},
      {"a key with a share of its own holds more than the others, and gives way like them",
       3,
       1,
       {{"new", "n1", "taken", 3},
        {"new", "n2", "taken", 3},
        {"new", "n3", "taken", 3},
        {"new", "n4", "refused", 3},
        {"ann", "a1", "n3"},
        {"bob", "b1", "n2"},
        {"cat", "c1", "refused"}},
       "n1 a1 b1"},
      {"keys are compared as given: the owner folds letter case first",
       2,
       8,
       {{"ann", "a1", "taken"}, {"ann", "a2", "taken"}, {"ANN", "A1", "a2"}},
       "a1 A1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vault::FairQueue<QString> queue(c.most, c.mostPerKey);
    for (const Push& p : c.pushes) {
      auto pushed = queue.push(QString::fromLatin1(p.key), QString::fromLatin1(p.item),
                               p.mostForKey > 0 ? std::optional(p.mostForKey) : std::nullopt);
      const QString outcome = !pushed.taken      ? QStringLiteral("refused")
                              : pushed.displaced ? *pushed.displaced
                                                 : QStringLiteral("taken");
      EXPECT_EQ(outcome.toStdString(), p.outcome) << "pushing " << p.item;
    }
    EXPECT_LE(queue.size(), c.most);
    EXPECT_EQ(drain(queue), c.served);
  }
}

TEST(FairQueue, PopPassesOverItemsNotAllowedAndTheyKeepTheirPlaceInTheRound) {
  vault::FairQueue<QString> queue(10, 10);
  for (const char* item : {"s1", "a1", "s2", "b1", "a2"})
    ASSERT_TRUE(queue.push(QString::fromLatin1(item).left(1), QString::fromLatin1(item)).taken);
  const auto noSignUps = [](const QString& item) { return !item.startsWith(u's'); };
  EXPECT_EQ(queue.pop(noSignUps), QStringLiteral("a1"));
  EXPECT_EQ(queue.pop(noSignUps), QStringLiteral("b1"));
  EXPECT_EQ(queue.pop(noSignUps), QStringLiteral("a2"));
  EXPECT_EQ(queue.pop(noSignUps), std::nullopt);
  EXPECT_EQ(queue.size(), 2u);
  EXPECT_EQ(drain(queue), "s1 s2");
}

}  // namespace
