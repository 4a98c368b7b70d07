#pragma once
// Whole-file reads and crash-safe whole-file replacement. Failures raise the run-time library's file
// errors, naming the file by its full path and giving the operating system's text for the cause.
#include <QByteArray>
#include <QString>
#include <optional>

// The absolute, cleaned form of a path, as error texts name it.
QString ExpandFileName(const QString& path);

// The whole file, or nothing when there is no file (nor folder) at the path. Raises EFOpenError
// "Cannot open file "%s". %s" for anything else that stops the read.
std::optional<QByteArray> ReadFileIfExists(const QString& path);

// Raises EFCreateError "Cannot create file "%s". %s" when an existing file cannot be opened for
// writing. A missing file passes: its folder is checked when the file is written.
void CheckFileWritable(const QString& path);

// Replaces the file's contents with bytes: written to a new file in the same folder, flushed to disk
// and renamed over the old one, so that a crash or a full disk never leaves a cut-short file. An
// existing file keeps its permissions; a new one is created rw for all, less the umask. Raises
// EFCreateError as above, having written nothing, when the file or its folder cannot be written.
void ReplaceFileContents(const QString& path, const QByteArray& bytes);
