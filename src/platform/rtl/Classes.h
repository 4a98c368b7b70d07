#pragma once
// The thread class of the run-time library. Execute runs on a std::thread of its own. Synchronize hands a
// call to the main thread and blocks until the main thread has run it; Terminate closes that hand-over and
// wakes Sleep, so a thread can be stopped from any point of its cycle and joined at once.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class TThread {
 public:
  using TThreadMethod = std::function<void()>;

  // A derived constructor ends with AfterConstruction(), which starts the thread unless it was created
  // suspended: Execute never sees a half-built object.
  explicit TThread(bool CreateSuspended);
  // Terminates and joins a thread that is still running (blocking); owners call WaitFor first.
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void AfterConstruction();
  void Start();  // starts a thread created suspended; does nothing once started

  // Terminated becomes true; every hand-over waiting or to come returns at once without running its call,
  // and Sleep returns. Any thread may call it.
  void Terminate();
  bool Terminated() const;
  // Waits at most `timeout` for Execute to return and joins the thread; false when it has not returned
  // in time (the thread keeps running and the object must then outlive it: see FreeWhenFinished).
  // Called on the thread itself it does not wait.
  bool WaitFor(std::chrono::milliseconds timeout);
  // Hands the object over: deleted here when its thread has ended, else by the thread itself once
  // Execute returns. The caller must not touch it afterwards.
  void FreeWhenFinished();
  bool Finished() const;

  // Kept as a flag only: the owner releases the object after WaitFor.
  bool FreeOnTerminate = false;

 protected:
  virtual void Execute() = 0;
  // Runs `method` on the main thread and waits until it has run; an error it raises is raised again here.
  // Called on the main thread it runs `method` at once. Returns without running it, and without
  // touching the application object, once the thread is terminated; also when there is no application
  // object whose event loop could run it.
  void Synchronize(const TThreadMethod& method);
  // Pauses `ms` milliseconds, or less when the thread is terminated meanwhile.
  void Sleep(int ms);

 private:
  struct Shared;
  void run();

  bool createSuspended_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};
