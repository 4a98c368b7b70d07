/*
 * Wraps an eventfd that is created non-blocking and close-on-exec and closed with the object. fire
 * adds one to its counter, which turns the descriptor readable.
 */
#include "platform/wire/CancelSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace wire {

CancelSignal::CancelSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot create a cancel signal");
}

CancelSignal::~CancelSignal() {
  ::close(fd_);
}

void CancelSignal::fire() noexcept {
  const std::uint64_t one = 1;
  // The result is dropped: fire cannot report a failure, and once the counter is nonzero the
  // descriptor is readable.
  [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

}  // namespace wire
