#pragma once
// The bounded pool of threads that run the service's methods on complete request frames, for the
// event loop of VaultServer. A finished request, and the first frames of a long answer as they are
// made, are queued for the loop, which is woken through an eventfd. A worker never waits for a
// reader.
#include <QByteArray>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "vault/ServerMethods.h"

namespace vault {

class WorkerPool {
 public:
  struct Job {
    std::uint64_t id = 0;  // the loop's name for the connection
    QByteArray body;       // the request frame's body
    ConnectionState* state = nullptr;
  };
  struct Done {
    std::uint64_t id = 0;
    AnswerFrames answer;
    const char* failure = nullptr;  // set when the connection must be closed instead
    bool last = true;               // false: the first frames of an answer still being made
  };

  WorkerPool(ServerMethods& methods, int threads, int wakeFd);
  ~WorkerPool();  // stop()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(Job job);
  std::vector<Done> takeDone();
  // Lets the requests being handled finish, drops the queued ones and joins the threads.
  void stop() noexcept;

 private:
  void work();
  void queue(Done done);
  void wake() noexcept;

  ServerMethods& methods_;
  const int wakeFd_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  std::vector<Done> done_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Answers one request frame. Never raises: a body larger in structure than any request gets an
// error answer; a body that is not a JSON object, or a failure such as std::bad_alloc, sets
// `failure`, which closes only that connection.
WorkerPool::Done answerFrame(ServerMethods& methods, WorkerPool::Job& job,
                             const AnswerSink& early = {}) noexcept;

}  // namespace vault
