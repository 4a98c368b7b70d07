/*
 * Clears the group and other bits of a path with chmod, keeping the owner bits and the setuid,
 * setgid and sticky bits; a missing path passes, and any other failure raises with the errno text.
 */
#include "vault/OwnerOnly.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>

#include "platform/wire/SocketIo.h"

namespace vault {

void keepToOwner(const QString& path) {
  const QByteArray name = path.toLocal8Bit();
  struct stat st {};
  if (::stat(name.constData(), &st) != 0) {
    if (errno == ENOENT) return;
  } else if ((st.st_mode & 077) == 0 || ::chmod(name.constData(), st.st_mode & 07700) == 0) {
    return;
  }
  throw std::runtime_error("cannot make " + path.toStdString() +
                           " readable by its owner alone: " + wire::errnoText(errno).toStdString());
}

}  // namespace vault
