#include "common/Unit_commonFn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <type_traits>

#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ParamStr.h"

extern char** environ;

namespace {

const QString kSettingsFileName = QStringLiteral("corvanekm.cpf");

// The settings file beside the executable: argument zero up to its last "/", or the bare name in the
// current folder when it has none.
QString settingsPath() {
  const QString argv0 = ParamStr(0);
  return argv0.left(argv0.lastIndexOf(u'/') + 1) + kSettingsFileName;
}

// Loads the file, runs one operation on it and writes the whole file back, also after a failed
// operation.
template <typename Operation>
auto withSettingsFile(Operation operation) {
  TIniFile ini(settingsPath());
  const auto run = [&] {
    try {
      return operation(ini);
    } catch (...) {
      ini.UpdateFile();
      throw;
    }
  };
  if constexpr (std::is_void_v<decltype(run())>) {
    run();
    ini.UpdateFile();
  } else {
    auto result = run();
    ini.UpdateFile();
    return result;
  }
}

#ifdef __APPLE__
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

}  // namespace

QString getConfigDataStr(const QString& section, const QString& key, const QString& defaultValue) {
  return withSettingsFile([&](TIniFile& ini) {
    if (ini.ValueExists(section, key)) return ini.ReadString(section, key, defaultValue);
    ini.WriteString(section, key, defaultValue);
    return defaultValue;
  });
}

void setConfigDataStr(const QString& section, const QString& key, const QString& value) {
  withSettingsFile([&](TIniFile& ini) { ini.WriteString(section, key, value); });
}

std::int32_t getConfigDataInt(const QString& section, const QString& key, std::int32_t defaultValue) {
  return withSettingsFile([&](TIniFile& ini) {
    if (ini.ValueExists(section, key)) return ini.ReadInteger(section, key, defaultValue);
    ini.WriteInteger(section, key, defaultValue);
    return defaultValue;
  });
}

void OpenCommand(const QString& target) {
  // The target travels as one argument of its own: no shell ever reads it. A NUL ends it early,
  // as it ends every argument.
  const QByteArray argument = target.toUtf8();
  char* argv[] = {const_cast<char*>(kOpener), const_cast<char*>(argument.constData()), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return;
  }
  // Nothing to read, nowhere to write: the opener's output is of no use here.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child starts with default signal handling and nothing blocked, whatever this process set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, kOpener, &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return;  // no opener: nothing to tell anyone

  // xdg-open may run the browser in the foreground for as long as it lives: a thread of its own
  // waits for the child so that no zombie stays, and the caller goes on at once.
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: reap it now if it has already ended, else it stays a zombie until we exit.
    ::waitpid(pid, nullptr, WNOHANG);
  }
}
