#pragma once
// Error classes of the run-time library stand-in. Every error the program raises carries its own
// text; the event dispatch shows that text in the default error box.
#include <QByteArray>
#include <QString>
#include <exception>

class Exception : public std::exception {
 public:
  explicit Exception(QString message);
  const QString& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return utf8_.constData(); }

 private:
  QString message_;
  QByteArray utf8_;
};

// The silent abort: the event dispatch swallows it without a message.
class EAbort : public Exception {
 public:
  EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

class EConvertError : public Exception {
 public:
  using Exception::Exception;
};
class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};
class EEncodingError : public Exception {
 public:
  using Exception::Exception;
};

// Ends the current handler and every handler that called it, without a message.
[[noreturn]] void Abort();

// The operating system's text for an errno value ("No such file or directory").
QString SysErrorMessage(int errorCode);

// Gives the heap's free pages back to the system. After a large load the allocator would otherwise
// keep what the load freed (about 1.5 KiB per list entry) for the rest of the run.
void ReleaseFreedMemory();
// How many times ReleaseFreedMemory has run in this process (what a test can see of it: under the
// sanitizers the heap is not the C library's).
int FreedMemoryReleases();
