/*
 * Starts the vault executable as a child process in a fresh temporary folder, reads its standard
 * output until a "listening on" line gives the port, and ends it with SIGTERM, then SIGKILL. A
 * process-wide set of live folders, guarded by a mutex, is emptied by an atexit handler in case no
 * destructor runs. Creating the first folder also clears out folders left by test programs that
 * have already ended. The account helpers go through a VaultClient connection and the outbox
 * files, while setActive runs the same executable as a one-shot command on the same database.
 */
#include "support/VaultProcess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "common/Unit_commonFn.h"
#include "common/unit_Encryption.h"
#include "platform/rtl/ParamStr.h"
#include "platform/rtl/SysUtils.h"
#include "support/TestConnection.h"

namespace {
// The same bound also limits stopping, killing and the one-shot admin command.
constexpr int kStartMs = 15000;  // sanitizer builds start slowly
// Folder names are this prefix, a process id, a dash and a random part, e.g.
// "km-vault-4321-Ab3xYz", so the third dash-separated field is the owner's pid.
constexpr char kFolderPrefix[] = "km-vault-";

// The folders of the services this process runs, removed at exit if no destructor did (a test that
// calls exit(), a failed assertion outside a test body).
struct LiveFolders {
  std::mutex lock;
  std::set<QString> paths;
};
LiveFolders& liveFolders() {
  // Allocated once and never deleted, so the atexit handler registered with it never finds it
  // destroyed.
  static LiveFolders* live = [] {
    auto* l = new LiveFolders;
    std::atexit([] {
      const std::lock_guard guard(liveFolders().lock);
      // Removes only the folders still listed, which are those whose VaultProcess destructor never
      // ran.
      for (const QString& path : liveFolders().paths) QDir(path).removeRecursively();
    });
    return l;
  }();
  return *live;
}

QString folderTemplate() {
  // The cleanup runs once per program, before its first folder is made.
  static std::once_flag once;
  std::call_once(once, RemoveFoldersOfEndedTestPrograms);
  // QTemporaryDir replaces the XXXXXX with random characters.
  return QDir(QDir::tempPath())
      .filePath(QString::fromLatin1(kFolderPrefix) + QString::number(::getpid()) + QStringLiteral("-XXXXXX"));
}
}  // namespace

void RemoveFoldersOfEndedTestPrograms() {
  QDir temp(QDir::tempPath());
  const QStringList names = temp.entryList({QString::fromLatin1(kFolderPrefix) + u'*'}, QDir::Dirs);
  for (const QString& name : names) {
    bool number = false;
    // For a claimed folder such as "km-vault-99-ended-Ab3xYz" this field is the cleaner's pid, so
    // a folder left by a dead cleaner qualifies again.
    const pid_t owner = name.section(u'-', 2, 2).toInt(&number);
    // Signal 0 only probes; a folder is taken only when the probe fails with ESRCH, so EPERM
    // (alive, other owner) keeps it.
    if (!number || owner <= 0 || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    // Test programs that start together clean up together, and two removals of one folder each fail
    // on what the other took first and leave the folder behind. So a cleaner first renames the folder
    // to one of its own (a rename is atomic: one cleaner wins), and should it die while removing, the
    // next cleaner finds a folder of an ended program again.
    const QString claimed = temp.filePath(QString::fromLatin1(kFolderPrefix) + QString::number(::getpid()) +
                                          QStringLiteral("-ended-") + name.section(u'-', -1));
    // A failed rename means another cleaner got the folder first, and that cleaner removes it.
    if (temp.rename(name, claimed)) QDir(claimed).removeRecursively();
  }
}

VaultProcess::VaultProcess() : VaultProcess(QStringLiteral(KM_VAULT_EXE)) {}

VaultProcess::VaultProcess(QStringList options, Log log)
    : VaultProcess(QStringLiteral(KM_VAULT_EXE), std::move(options), log) {}

VaultProcess::VaultProcess(QString executable, QStringList options, Log log)
    : executable_(std::move(executable)), options_(std::move(options)), log_(log), dir_(folderTemplate()) {
  // Checked before the path is registered, so no invalid path enters the live set.
  if (!dir_.isValid()) throw Exception(QStringLiteral("Cannot create a temporary folder"));
  {
    const std::lock_guard guard(liveFolders().lock);
    liveFolders().paths.insert(dir_.path());
  }
  if (log_ == Log::Kept) {
    // Append keeps earlier output when restart() starts the service again.
    process_.setStandardErrorFile(logPath(), QIODevice::Append);
  } else {
    // Standard output stays readable here, because start() looks for the "listening on" line in
    // it.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  }
  // The service dies with this program however it ends, a kill by a time-out included.
  const pid_t parent = ::getpid();
  // The modifier runs in the child between fork and exec.
  process_.setChildProcessModifier([parent] {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent ended before prctl, the death signal would never come, so the child leaves at
    // once.
    if (::getppid() != parent) ::_exit(127);  // the parent was already gone
  });
  // Port 0 lets the service choose a free port; restart() later passes the one it reported.
  start(0);
}

VaultProcess::~VaultProcess() {
  try {
    // Exceptions are swallowed because a destructor must not throw, and kill() then makes sure the
    // child is gone.
    stop();
  } catch (...) {
  }
  kill();
  const std::lock_guard guard(liveFolders().lock);
  liveFolders().paths.erase(dir_.path());
}

QString VaultProcess::dbPath() const {
  return dir_.filePath(QStringLiteral("vault.db"));
}

QString VaultProcess::outboxDir() const {
  return dir_.filePath(QStringLiteral("outbox"));
}

QString VaultProcess::logPath() const {
  return dir_.filePath(QStringLiteral("vault.log"));
}

void VaultProcess::start(std::uint16_t port) {
  // Options from the constructor follow the fixed arguments.
  process_.start(executable_,
                 QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                             QStringLiteral("--db"), dbPath(), QStringLiteral("--outbox"), outboxDir()} +
                     options_);
  // The deadline starts before waitForStarted, so reading lines only gets the time that remains.
  const QDeadlineTimer deadline(kStartMs);
  if (!process_.waitForStarted(kStartMs)) {
    throw Exception(QStringLiteral("Cannot start %1: %2").arg(executable_, process_.errorString()));
  }
  const QByteArray prefix = "listening on ";
  while (!deadline.hasExpired()) {
    // Gives up when no whole line is buffered and nothing more arrives before the deadline.
    if (!process_.canReadLine() && !process_.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
      break;
    while (process_.canReadLine()) {
      const QByteArray line = process_.readLine().trimmed();
      if (!line.startsWith(prefix)) continue;
      port_ = static_cast<std::uint16_t>(line.mid(line.lastIndexOf(':') + 1).toUInt());
      return;
    }
  }
  // The child is killed and reaped before throwing, so a failed start leaves no process behind.
  process_.kill();
  process_.waitForFinished(kStartMs);
  throw Exception(QStringLiteral("%1 did not start listening").arg(executable_));
}

void VaultProcess::stop() {
  if (!running()) return;
  process_.terminate();
  if (!process_.waitForFinished(kStartMs)) kill();
}

void VaultProcess::kill() {
  if (!running()) return;
  process_.kill();
  process_.waitForFinished(kStartMs);
}

// Reusing the port keeps clients configured earlier pointed at the service. The database stays in
// the same folder.
void VaultProcess::restart() {
  stop();
  start(port_);
}

QString latestCodeIn(const QString& outboxDir, const QString& email) {
  // Files are taken in reverse name order, so the last name alphabetically is read first.
  QStringList names = QDir(outboxDir).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
  std::reverse(names.begin(), names.end());
  for (const QString& name : names) {
    QFile file(QDir(outboxDir).filePath(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Only a whole line "To: <email>" counts, matched without regard to letter case, and only then
    // are that file's Code lines used.
    const bool toThem = lines.contains(QStringLiteral("To: ") + email, Qt::CaseInsensitive);
    for (const QString& line : lines) {
      // mid(6) drops the "Code: " prefix.
      if (toThem && line.startsWith(QStringLiteral("Code: "))) return line.mid(6).trimmed();
    }
  }
  return {};
}

QString VaultProcess::latestCode(const QString& email) const {
  return latestCodeIn(outboxDir(), email);
}

std::int32_t VaultProcess::createAccount(const QString& email, const QString& password, bool verified,
                                         const QString& firstName, const QString& lastName) {
  // A connection of its own, closed when client goes out of scope at the end of this call.
  VaultClient client(*this);
  TServerMethodsKMClient& proxy = client.proxy();
  const QString digest = EncryptPWD(email, password);
  bool created = false;
  bool existing = false;
  std::int32_t userId = 0;
  QString code;
  const QString none;
  // Fails when the call itself fails or when the service reports that no account was created, for
  // instance when `existing` was set.
  if (!proxy.AccountCreateNew(none, none, firstName, lastName, email, digest, none, none, none, none, none,
                              none, none, QStringLiteral("United Kingdom"), 1, created, existing, userId,
                              code) ||
      !created) {
    throw Exception(QStringLiteral("The service did not create an account for %1").arg(email));
  }
  // Verification reads the code the service has just written to the outbox.
  if (verified && !proxy.AccountVerify(email, digest, latestCode(email))) {
    throw Exception(QStringLiteral("The service did not verify the account of %1").arg(email));
  }
  return userId;
}

void VaultProcess::setActive(const QString& email, bool active) {
  QProcess admin;
  admin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // No listen address is passed, so this runs as a one-shot command on the same database and
  // outbox.
  admin.start(executable_,
              {QStringLiteral("--db"), dbPath(), QStringLiteral("--outbox"), outboxDir(),
               QStringLiteral("--set-active"), email, active ? QStringLiteral("1") : QStringLiteral("0")});
  // A time-out, a crash and a nonzero exit code all count as failure.
  if (!admin.waitForFinished(kStartMs) || admin.exitStatus() != QProcess::NormalExit ||
      admin.exitCode() != 0) {
    throw Exception(QStringLiteral("Cannot change whether %1 is active").arg(email));
  }
}

void VaultProcess::configureClient() const {
  SetParamStr0(dir_.filePath(QStringLiteral("corvane-keymira")));
  setConfigDataStr(QStringLiteral("Remote Server"), QStringLiteral("Server IP"), host());
  setConfigDataStr(QStringLiteral("Remote Server"), QStringLiteral("Server port"), QString::number(port_));
}

VaultClient::VaultClient(const VaultProcess& vault) {
  // Throws when the connection cannot be opened, before any proxy is made.
  openTestConnection(connection, vault.port());
  proxy_ = std::make_unique<TServerMethodsKMClient>(connection.DBXConnection());
}

std::int32_t logInOn(TSQLConnection& connection, const QString& email, const QString& password) {
  TServerMethodsKMClient proxy(connection.DBXConnection());
  TDataSet* rows = proxy.AccountLogin(email, EncryptPWD(email, password));
  // A login the service refuses comes back as an empty row set rather than as an error.
  if (rows->RecordCount() == 0)
    throw Exception(QStringLiteral("The service refused the login of %1").arg(email));
  return rows->FieldByName(QStringLiteral("UserID")).AsInteger();
}

std::int32_t VaultClient::logIn(const QString& email, const QString& password) {
  return logInOn(connection, email, password);
}
