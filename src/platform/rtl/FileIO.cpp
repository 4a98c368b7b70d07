#include "platform/rtl/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/rtl/SysUtils.h"

namespace {

[[noreturn]] void raiseCreateError(const QString& path, int errorCode) {
  throw EFCreateError(
      QStringLiteral("Cannot create file \"%1\". %2").arg(ExpandFileName(path), SysErrorMessage(errorCode)));
}

[[noreturn]] void raiseOpenError(const QString& path, int errorCode) {
  throw EFOpenError(
      QStringLiteral("Cannot open file \"%1\". %2").arg(ExpandFileName(path), SysErrorMessage(errorCode)));
}

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and answers errno of a failed close (a late write error shows here), or 0.
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Writes all bytes from the descriptor's current offset; answers 0 or the errno of the failure.
int writeAll(int fd, const QByteArray& bytes) {
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    left -= n;
  }
  return 0;
}

int writeAndSync(int fd, const QByteArray& bytes) {
  if (const int error = writeAll(fd, bytes)) return error;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// A settings file reached through a symbolic link is written where the link points, so that the link
// stays a link.
QByteArray resolvedTarget(const QByteArray& native) {
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return native;
  char buffer[PATH_MAX];
  return ::realpath(native.constData(), buffer) != nullptr ? QByteArray(buffer) : native;
}

QByteArray folderOf(const QByteArray& native) {
  const qsizetype slash = native.lastIndexOf('/');
  if (slash < 0) return QByteArrayLiteral(".");
  return slash == 0 ? QByteArrayLiteral("/") : native.left(slash);
}

// Creates a new, empty file beside target; answers its descriptor or -1 with errno set.
int createSibling(const QByteArray& target, QByteArray& tempPath) {
  static std::atomic<unsigned> counter{0};
  const QByteArray folder = folderOf(target);
  const QByteArray name = target.mid(target.lastIndexOf('/') + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = folder + '/' + '.' + name + '.' + QByteArray::number(::getpid()) + '.' +
               QByteArray::number(counter.fetch_add(1)) + ".tmp";
    const int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void syncFolder(const QByteArray& target) {
  const int fd = ::open(folderOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Rewrites a file whose folder refuses new files (the old file's own write permission is all it has):
// the only way left is over the old contents.
int rewriteInPlace(const QByteArray& target, const QByteArray& bytes) {
  Fd fd(::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return errno;
  if (const int error = writeAndSync(fd.get(), bytes)) return error;
  if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0) return errno;
  if (::fsync(fd.get()) != 0) return errno;
  return fd.close();
}

}  // namespace

QString ExpandFileName(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

std::optional<QByteArray> ReadFileIfExists(const QString& path) {
  // Non-blocking, so that a FIFO at the path cannot hang the call.
  Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    raiseOpenError(path, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) raiseOpenError(path, errno);
  if (S_ISDIR(st.st_mode)) raiseOpenError(path, EISDIR);
  if (!S_ISREG(st.st_mode)) raiseOpenError(path, EINVAL);

  QByteArray bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      raiseOpenError(path, errno);
    }
    bytes.append(buffer, n);
  }
  return bytes;
}

void CheckFileWritable(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  if (::stat(native.constData(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) raiseCreateError(path, EISDIR);
  if (!S_ISREG(st.st_mode)) raiseCreateError(path, EINVAL);
  const int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) raiseCreateError(path, errno);
  ::close(fd);
}

void ReplaceFileContents(const QString& path, const QByteArray& bytes) {
  CheckFileWritable(path);
  const QByteArray target = resolvedTarget(QFile::encodeName(path));
  struct stat old {};
  const bool exists = ::stat(target.constData(), &old) == 0;

  QByteArray tempPath;
  Fd fd(createSibling(target, tempPath));
  if (fd.get() < 0) {
    const int error = errno;
    if (exists && (error == EACCES || error == EPERM)) {
      if (const int inPlace = rewriteInPlace(target, bytes)) raiseCreateError(path, inPlace);
      return;
    }
    raiseCreateError(path, error);
  }

  int error = 0;
  if (exists) {
    // Keep the old file's permissions, and its owner where the process may set it.
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) error = errno;
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0 && errno != EPERM) error = errno;
  }
  if (error == 0) error = writeAndSync(fd.get(), bytes);
  if (const int closeError = fd.close(); error == 0) error = closeError;
  if (error == 0 && ::rename(tempPath.constData(), target.constData()) != 0) error = errno;
  if (error != 0) {
    ::unlink(tempPath.constData());
    raiseCreateError(path, error);
  }
  syncFolder(target);
}
