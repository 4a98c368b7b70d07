#pragma once
// SlowResolver: while one exists, every host-name lookup (wire::SetResolver) waits until the test
// calls release(), like a resolver that does not answer, and then finds the name at 127.0.0.1.
// The destructor releases the lookups and waits until they have all ended.
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/wire/SocketIo.h"

class SlowResolver {
 public:
  SlowResolver() {
    std::lock_guard lock(state().mutex);
    state().entered = state().left = 0;
    state().released = false;
    previous_ = wire::SetResolver(&lookUp);
  }
  ~SlowResolver() {
    release();
    wire::SetResolver(previous_);
  }
  SlowResolver(const SlowResolver&) = delete;
  SlowResolver& operator=(const SlowResolver&) = delete;

  // Lets every lookup end and waits until they have.
  void release() {
    std::unique_lock lock(state().mutex);
    state().released = true;
    state().changed.notify_all();
    state().changed.wait(lock, [] { return state().left == state().entered; });
  }
  // Waits until a lookup has begun.
  bool waitEntered(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(state().mutex);
    return state().changed.wait_for(lock, timeout, [] { return state().entered > 0; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    int left = 0;
    bool released = false;
  };
  static State& state() {
    static State s;
    return s;
  }
  static int lookUp(const char*, const char* port, const addrinfo* hints, addrinfo** found) {
    {
      std::unique_lock lock(state().mutex);
      ++state().entered;
      state().changed.notify_all();
      state().changed.wait(lock, [] { return state().released; });
    }
    const int rc = ::getaddrinfo("127.0.0.1", port, hints, found);
    std::lock_guard lock(state().mutex);
    ++state().left;
    state().changed.notify_all();
    return rc;
  }

  wire::Resolver previous_ = nullptr;
};
