#include "platform/rtl/Classes.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <mutex>

// State that a call queued on the main thread may still reach after the thread object is gone.
struct TThread::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  bool terminated = false;
  bool finished = false;
  bool freeWhenFinished = false;
};

namespace {
struct PendingCall {
  TThread::TThreadMethod method;
  bool done = false;
  std::exception_ptr error;
};

bool onMainThread(const QCoreApplication* app) {
  return QThread::currentThread() == app->thread();
}
}  // namespace

TThread::TThread(bool CreateSuspended)
    : createSuspended_(CreateSuspended), shared_(std::make_shared<Shared>()) {}

TThread::~TThread() {
  Terminate();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void TThread::AfterConstruction() {
  if (!createSuspended_) Start();
}

void TThread::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { run(); });
}

void TThread::run() {
  try {
    Execute();
  } catch (...) {
    // An error ends the thread body; it must not end the process.
  }
  const std::shared_ptr<Shared> shared = shared_;
  bool freeSelf = false;
  {
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
    freeSelf = shared->freeWhenFinished;
  }
  shared->changed.notify_all();
  if (freeSelf) delete this;
}

void TThread::FreeWhenFinished() {
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->finished && thread_.joinable()) {
      shared_->freeWhenFinished = true;
      return;
    }
  }
  delete this;
}

void TThread::Terminate() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->terminated = true;
  }
  shared_->changed.notify_all();
}

bool TThread::Terminated() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->terminated;
}

bool TThread::Finished() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->finished;
}

bool TThread::WaitFor(std::chrono::milliseconds timeout) {
  if (!thread_.joinable()) return true;
  if (thread_.get_id() == std::this_thread::get_id()) return true;  // the destructor detaches it
  {
    std::unique_lock lock(shared_->mutex);
    if (!shared_->changed.wait_for(lock, timeout, [this] { return shared_->finished; })) return false;
  }
  thread_.join();
  return true;
}

void TThread::Synchronize(const TThreadMethod& method) {
  // Terminate comes before the application object goes: under the lock, a hand-over that is still
  // open may read that object and post to it, and one that is closed touches nothing.
  std::unique_lock lock(shared_->mutex);
  if (shared_->terminated) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  if (onMainThread(app)) {
    lock.unlock();
    method();
    return;
  }

  auto call = std::make_shared<PendingCall>();
  call->method = method;
  // The queued call holds only shared state: it may run after this object is gone, and then does nothing.
  QMetaObject::invokeMethod(
      app,
      [shared = shared_, call] {
        {
          std::lock_guard lock(shared->mutex);
          if (shared->terminated) return;
        }
        try {
          call->method();
        } catch (...) {
          call->error = std::current_exception();
        }
        {
          std::lock_guard lock(shared->mutex);
          call->done = true;
        }
        shared->changed.notify_all();
      },
      Qt::QueuedConnection);

  shared_->changed.wait(lock, [&] { return call->done || shared_->terminated; });
  if (call->done && call->error) std::rethrow_exception(call->error);
}

void TThread::Sleep(int ms) {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return shared_->terminated; });
}
