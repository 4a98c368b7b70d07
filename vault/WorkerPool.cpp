/*
 * Runs complete request frames on two sets of threads. General workers parse each frame and call
 * the service methods. A password call is first put behind the other requests, and its method may
 * then pass the hashing through queueHash into a bounded, fair queue that separate hash threads
 * drain. Every queue, the running sign-up count, the done list and the stop flag share one mutex;
 * workers wait on ready_ and hash threads on hashReady_. Each answer, whole or first frames, goes
 * into done_ and is followed by a write to the wake descriptor, and the loop collects it with
 * takeDone.
 */
#include "vault/WorkerPool.h"

#include <unistd.h>

#include <algorithm>

#include "platform/wire/WireCodec.h"
#include "vault/Log.h"

namespace vault {
namespace {

// The hash queue's line of sign-ups; no address holds a control character.
const QString kSignUps = QStringLiteral("\x01sign-ups");

}  // namespace

// A job comes either raw, with only its body, or already parsed from passwordCalls_. Only a raw
// one is shape-checked, parsed and perhaps put behind, so a put-behind call is neither parsed
// twice nor put behind again.
WorkerPool::Done answerFrame(ServerMethods& methods, WorkerPool::Job& job, const AnswerSink& early,
                             const HashLane& hashLane, const WorkerPool::PutBehind& putBehind) noexcept {
  WorkerPool::Done done;
  done.id = job.id;
  try {
    if (!job.request) {
      try {
        wire::checkRequestShape(job.body);
      } catch (const wire::WireError& e) {
        done.answer = {wire::encodeError(e.Message())};
        return done;
      }
      job.request = wire::parseObject(job.body);
      job.body = QByteArray();  // the frame is let go before the method runs
      if (!job.request) {
        done.failure = "the frame is not a JSON object";
        return done;
      }
      // With no putBehind given, as by default, a password call is handled at once in this thread.
      if (putBehind && methods.isPasswordCall(*job.request)) {
        putBehind(std::move(job));
        return done;
      }
    }
    // When the method hands its work to hashLane, the answer here is empty and the hash thread's
    // own Done carries the answer.
    done.answer = methods.handle(*job.request, *job.state, early, hashLane);
  } catch (const std::bad_alloc&) {
    done.answer.clear();
    done.failure = "out of memory";
  } catch (const std::exception& e) {
    done.answer.clear();
    done.failure = "the request failed";
    // Logging is wrapped as well, so a failure while reporting cannot escape this noexcept
    // function.
    try {
      countInBurst(QStringLiteral("a request failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
    }
  } catch (...) {
    done.answer.clear();
    done.failure = "the request failed";
  }
  return done;
}

// Sizes below 1 are raised to 1, so each lane always has a thread and room for at least one call;
// a queue of 0 gives a capacity of 1.
WorkerPool::WorkerPool(ServerMethods& methods, int threads, int wakeFd, HashLaneSize hashLane)
    : methods_(methods),
      wakeFd_(wakeFd),
      hashJobs_(static_cast<std::size_t>(std::max(1, hashLane.queue)),
                static_cast<std::size_t>(std::max(1, hashLane.queuePerAccount))),
      signUpThreads_(std::max(1, hashLane.signUpThreads)),
      signUpQueue_(static_cast<std::size_t>(std::max(1, hashLane.signUpQueue))) {
  threads_.reserve(static_cast<std::size_t>(threads + hashLane.threads));
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  for (int i = 0; i < std::max(1, hashLane.threads); ++i) threads_.emplace_back([this] { hashWork(); });
}

WorkerPool::~WorkerPool() {
  stop();
}

void WorkerPool::submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

std::vector<WorkerPool::Done> WorkerPool::takeDone() {
  std::lock_guard lock(mutex_);
  return std::exchange(done_, {});
}

// Queued jobs are dropped unanswered under the lock. Threads already running a method finish it,
// then see stopping_ and return. A second call, as from the destructor after an explicit stop,
// finds no joinable threads.
void WorkerPool::stop() noexcept {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
    passwordCalls_.clear();
    hashJobs_.clear();
  }
  ready_.notify_all();
  hashReady_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void WorkerPool::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty() || !passwordCalls_.empty(); });
      if (stopping_) return;
      // With both deques non-empty, turn_ counts 1, 2, 3, 4 and only the fourth turn takes a
      // password call, so three other requests run for each one. With jobs_ empty, a password call
      // is taken without advancing turn_.
      const bool passwordTurn = jobs_.empty() || (!passwordCalls_.empty() && ++turn_ % 4 == 0);
      std::deque<Job>& from = passwordTurn ? passwordCalls_ : jobs_;
      job = std::move(from.front());
      from.pop_front();
    }
    const std::uint64_t id = job.id;
    // A failure to queue first frames raises into the method, which then answers an error or fails.
    const AnswerSink early = [this, id](AnswerFrames frames) {
      Done first;
      first.id = id;
      first.answer = std::move(frames);
      first.last = false;
      {
        std::lock_guard lock(mutex_);
        done_.push_back(std::move(first));
      }
      wake();
    };
    const HashLane hashLane = [this, id](const QString& account, HashShare share,
                                         std::function<AnswerFrames()> call) {
      return queueHash(id, account, share, std::move(call));
    };
    const PutBehind putBehind = [this](Job&& parsed) {
      {
        std::lock_guard lock(mutex_);
        passwordCalls_.push_back(std::move(parsed));
      }
      ready_.notify_one();
    };
    Done done = answerFrame(methods_, job, early, hashLane, putBehind);
    // An empty answer without a failure means the call was put behind or taken by the hash lane,
    // which answers it later; nothing is queued for it here.
    if (!done.answer.empty() || done.failure != nullptr) queue(std::move(done));
  }
}

bool WorkerPool::queueHash(std::uint64_t id, const QString& account, HashShare share,
                           std::function<AnswerFrames()> call) {
  const bool signUp = share == HashShare::SignUp;
  const char16_t* refused = nullptr;
  std::optional<HashJob> displaced;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    // Sign-ups share one line, as if of one address, that may hold a quarter of the queue: they are
    // served one turn a round, and a full queue makes room from them as from any address. One
    // address in any letter case is one line.
    auto pushed = signUp ? hashJobs_.push(kSignUps, {id, share, std::move(call)}, signUpQueue_)
                         : hashJobs_.push(account.toLower(), {id, share, std::move(call)});
    if (!pushed.taken) {
      refused = signUp ? u"busy answers: the hash queue, or the sign-ups' share of it, is full"
                       : u"busy answers: the hash queue, or the address's share of it, is full";
    }
    // The displaced call is moved out, so its busy answer is built and queued after the lock is
    // released.
    displaced = std::move(pushed.displaced);
  }
  if (refused != nullptr) {
    countInBurst(QString::fromUtf16(refused));
    return false;
  }
  hashReady_.notify_one();
  if (displaced) {
    countInBurst(QStringLiteral("busy answers: a call gave its place to an address with fewer queued"));
    Done busy;
    busy.id = displaced->id;
    busy.answer = {wire::encodeError(QString::fromUtf16(kBusyText))};
    displaced.reset();  // the call is let go before its connection hears of it
    queue(std::move(busy));
  }
  return true;
}

bool WorkerPool::mayRun(const HashJob& job) const {
  // A check may always run; a sign-up may run only while fewer than signUpThreads_ sign-ups are
  // hashing.
  return job.share != HashShare::SignUp || signUpsRunning_ < signUpThreads_;
}

void WorkerPool::hashWork() {
  for (;;) {
    std::optional<HashJob> job;
    {
      std::unique_lock lock(mutex_);
      // pop takes the job itself, so the loop retries it after every wake. signUpsRunning_ rises
      // under the same lock, so two threads cannot both take the last sign-up slot.
      while (!stopping_ && !(job = hashJobs_.pop([this](const HashJob& j) { return mayRun(j); })))
        hashReady_.wait(lock);
      if (stopping_) return;
      if (job->share == HashShare::SignUp) ++signUpsRunning_;
    }
    Done done;
    done.id = job->id;
    try {
      done.answer = job->call();  // the call turns a failure of the service into an error answer
    } catch (...) {               // bad_alloc
      done.answer.clear();
      done.failure = "out of memory";
    }
    if (job->share == HashShare::SignUp) {
      {
        std::lock_guard lock(mutex_);
        --signUpsRunning_;
      }
      hashReady_.notify_one();  // a sign-up passed over meanwhile may run now
    }
    // The call and its captures are released before its answer reaches the loop.
    job.reset();
    queue(std::move(done));
  }
}

void WorkerPool::queue(Done done) {
  bool queued = false;
  while (!queued) {
    try {
      std::lock_guard lock(mutex_);
      done_.push_back(std::move(done));
      queued = true;
    } catch (const std::bad_alloc&) {
      // The loop must hear of every request, or its connection would wait for ever.
      done.answer.clear();
      done.failure = "out of memory";
      // Dropping the answer frees its memory and turns it into a close, and the push is retried
      // every 10 ms until it fits.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  wake();
}

void WorkerPool::wake() noexcept {
  const std::uint64_t one = 1;
  // An eventfd adds the eight-byte value to its counter, so several wakes made before the loop
  // reads merge into one readable event.
  [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

}  // namespace vault
