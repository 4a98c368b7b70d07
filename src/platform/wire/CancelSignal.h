#pragma once
// Ends a connect or an exchange in progress at once, from any thread: its descriptor (an eventfd)
// turns readable when fired and stays so, and every wait of the socket I/O polls it beside the
// socket.
namespace wire {

class CancelSignal {
 public:
  CancelSignal();  // raises std::system_error when no descriptor is left
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  // Safe to call more than once, and from a signal handler.
  void fire() noexcept;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace wire
