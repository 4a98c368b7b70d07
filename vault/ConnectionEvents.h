#pragma once
// What the service's event loop does with an epoll event on one connection, by where the
// connection's exchange stands. One batch of events may hold one that an earlier event of the same
// batch has made stale (an EPOLLOUT for frames that a wake-up of the loop has written meanwhile), so
// only an error or a hang-up ever closes a connection here.
#include <sys/epoll.h>

#include <cstdint>

namespace vault {

enum class Phase {
  Idle,      // waiting for the first byte of a request
  Reading,   // a request frame has begun
  Handling,  // a worker runs the request; nothing is read meanwhile
  Writing,   // the frames of the answer are being sent, the first ones perhaps while it is made
};

enum class EventAction {
  Read,    // take what the socket has of the request frame; recv tells an error or a hang-up
  Write,   // send what is queued of the answer; sendmsg tells an error
  Ignore,  // nothing to do: the event is left over, or one the connection does not wait for
  Fail,    // the socket failed or was hung up while a worker has the request
};

// `unsent`: frames of the answer are queued and not yet written.
constexpr EventAction eventAction(Phase phase, bool unsent, std::uint32_t events) {
  const bool failed = (events & (EPOLLERR | EPOLLHUP)) != 0;
  switch (phase) {
    case Phase::Idle:
    case Phase::Reading:
      return EventAction::Read;
    case Phase::Writing:
      if (unsent) return failed || (events & EPOLLOUT) != 0 ? EventAction::Write : EventAction::Ignore;
      break;  // the worker still makes the rest of the answer
    case Phase::Handling:
      break;
  }
  return failed ? EventAction::Fail : EventAction::Ignore;
}

}  // namespace vault
