#pragma once
// The bounded pool of threads that run the service's methods on complete request frames, for the
// event loop of VaultServer. A finished request, and the first frames of a long answer as they are
// made, are queued for the loop, which is woken through an eventfd. A worker never waits for a
// reader.
//
// Two lanes: the general workers take every request in turn; a call that will hash a password
// (a look-up tells) they hand to the hash lane, whose own threads run it, so no greeting or entry
// call ever waits behind a hash. The hash lane's queue is bounded and served in turn across
// addresses; when it is full, a call for an address with few calls queued takes the place of the
// newest call of the address with the most. Sign-ups of new accounts wait in one line, as if of
// one address, with a bounded share of the queue and of the threads, so a flood of them leaves the
// checks of existing accounts' passwords room. A call turned away, or put out of its place, is answered busy
// at once. The look-up of a password call waits behind the other requests (taking every fourth turn while
// both wait), so that a flood of them does not hold a greeting either.
#include <QByteArray>
#include <QJsonObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "vault/FairQueue.h"
#include "vault/ServerMethods.h"

namespace vault {

struct HashLaneSize {
  int threads = 4;          // hashes at once
  int queue = 256;          // calls waiting for a hash thread; a further one is answered busy
  int queuePerAccount = 8;  // of them for one address
  int signUpThreads = 1;    // of `threads`, the most that hash for sign-ups at once
  int signUpQueue = 64;     // of `queue`, the most calls that wait to sign up
};

class WorkerPool {
 public:
  struct Job {
    std::uint64_t id = 0;  // the loop's name for the connection
    QByteArray body;       // the request frame's body
    ConnectionState* state = nullptr;
    std::optional<QJsonObject> request{};  // parsed already: a password call put behind the others
  };
  // Takes a parsed password call back, to run it once other requests have had their turn.
  using PutBehind = std::function<void(Job&&)>;
  struct Done {
    std::uint64_t id = 0;
    AnswerFrames answer;
    const char* failure = nullptr;  // set when the connection must be closed instead
    bool last = true;               // false: the first frames of an answer still being made
  };

  WorkerPool(ServerMethods& methods, int threads, int wakeFd, HashLaneSize hashLane = {});
  ~WorkerPool();  // stop()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(Job job);
  std::vector<Done> takeDone();
  // Lets the requests being handled finish, drops the queued ones and joins the threads.
  void stop() noexcept;

 private:
  struct HashJob {
    std::uint64_t id = 0;
    HashShare share = HashShare::Check;
    std::function<AnswerFrames()> call;
  };

  void work();
  void hashWork();
  // Takes a call for the hash lane; false when there is no room for it. A call it puts out of its
  // place is answered busy.
  bool queueHash(std::uint64_t id, const QString& account, HashShare share,
                 std::function<AnswerFrames()> call);
  // Whether a hash thread may take the job now: sign-ups only within their share of the threads.
  bool mayRun(const HashJob& job) const;
  void queue(Done done);
  void wake() noexcept;

  ServerMethods& methods_;
  const int wakeFd_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  std::deque<Job> passwordCalls_;  // parsed, behind jobs_
  unsigned turn_ = 0;
  std::condition_variable hashReady_;
  FairQueue<HashJob> hashJobs_;
  const int signUpThreads_;
  const std::size_t signUpQueue_;
  int signUpsRunning_ = 0;
  std::vector<Done> done_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Answers one request frame. Never raises: a body larger in structure than any request gets an
// error answer; a body that is not a JSON object, or a failure such as std::bad_alloc, sets
// `failure`, which closes only that connection. An empty answer without a failure: `putBehind`
// took a password call back, or `hashLane` took the call, and answers it.
WorkerPool::Done answerFrame(ServerMethods& methods, WorkerPool::Job& job, const AnswerSink& early = {},
                             const HashLane& hashLane = {},
                             const WorkerPool::PutBehind& putBehind = {}) noexcept;

}  // namespace vault
