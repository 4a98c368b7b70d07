// The thread class: hand-over to the main thread, and a stop that never waits for a pause or a hand-over.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <functional>

#include "platform/rtl/Classes.h"

namespace {
class BodyThread : public TThread {
 public:
  explicit BodyThread(std::function<void(BodyThread&)> body) : TThread(false), body_(std::move(body)) {
    AfterConstruction();
  }
  ~BodyThread() override {
    Terminate();
    WaitFor(std::chrono::seconds(5));
  }
  using TThread::Sleep;
  using TThread::Synchronize;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(BodyThread&)> body_;
};

void pumpUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
}
}  // namespace

TEST(TThread, SynchronizeRunsTheCallOnTheMainThreadAndWaitsForIt) {
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> returned{false};
  QThread* const mainThread = QThread::currentThread();
  BodyThread thread([&](BodyThread& self) {
    self.Synchronize([&] { ranOnMain = QThread::currentThread() == mainThread; });
    returned = true;
  });
  // The hand-over blocks until the main thread runs the call.
  QThread::msleep(50);
  EXPECT_FALSE(returned);
  pumpUntil([&] { return returned.load(); });
  EXPECT_TRUE(ranOnMain);
  EXPECT_TRUE(thread.WaitFor(std::chrono::seconds(2)));
}

TEST(TThread, AnErrorOfTheHandedOverCallReachesTheThread) {
  std::atomic<bool> caught{false};
  BodyThread thread([&](BodyThread& self) {
    try {
      self.Synchronize([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
  });
  pumpUntil([&] { return thread.Finished(); });
  EXPECT_TRUE(caught);
}

TEST(TThread, TerminateEndsAWaitingHandOverAndAPauseAtOnce) {
  struct Case {
    const char* name;
    std::function<void(BodyThread&)> body;
  };
  std::atomic<int> calls{0};
  const Case cases[] = {
      {"hand-over", [&](BodyThread& self) { self.Synchronize([&] { ++calls; }); }},
      {"pause", [](BodyThread& self) { self.Sleep(60000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BodyThread thread(c.body);
    QThread::msleep(30);  // the body is waiting by now; no event is processed meanwhile
    QElapsedTimer clock;
    clock.start();
    thread.Terminate();
    EXPECT_TRUE(thread.WaitFor(std::chrono::seconds(2)));
    EXPECT_LT(clock.elapsed(), 1000);
  }
  // The hand-over that was cut short never runs its call, even when the queue is processed later.
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
}

TEST(TThread, ATerminatedThreadHandsNothingOver) {
  std::atomic<bool> ran{false};
  BodyThread thread([&](BodyThread& self) {
    while (!self.Terminated()) self.Sleep(5);
    self.Synchronize([&] { ran = true; });
  });
  thread.Terminate();
  EXPECT_TRUE(thread.WaitFor(std::chrono::seconds(2)));
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

// The stop at exit hands a thread that does not end in time its own object: deleted when it ends,
// never before, never twice.
TEST(TThread, FreeWhenFinishedDeletesNowOrWhenTheThreadEnds) {
  class OwnedThread : public BodyThread {
   public:
    OwnedThread(std::function<void(BodyThread&)> body, std::atomic<bool>& destroyed)
        : BodyThread(std::move(body)), destroyed_(destroyed) {}
    ~OwnedThread() override { destroyed_ = true; }

   private:
    std::atomic<bool>& destroyed_;
  };
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "still running" : "ended");
    std::atomic<bool> release{!running};
    std::atomic<bool> destroyed{false};
    auto* thread = new OwnedThread(
        [&](BodyThread&) {
          while (!release) QThread::msleep(1);
        },
        destroyed);
    if (!running) pumpUntil([&] { return thread->Finished(); });
    thread->FreeWhenFinished();
    EXPECT_EQ(destroyed, !running);
    release = true;
    pumpUntil([&] { return destroyed.load(); });
    EXPECT_TRUE(destroyed);
  }
}
