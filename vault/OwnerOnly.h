#pragma once
// The service's files are its owner's alone: the entry cipher has no key, so whoever reads the
// database or a mail reads every entry password and reset code.
#include <QString>

namespace vault {

// Takes every permission of group and others off `path` when it exists (a file or a folder that an
// earlier version left open); raises std::runtime_error when it cannot.
void keepToOwner(const QString& path);

}  // namespace vault
