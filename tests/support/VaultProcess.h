#pragma once
// Runs the stand-in vault service `keymira-vault` as a child process of a test, on a free port of
// 127.0.0.1, with a fresh temporary folder that holds its database and its outbox. Link the test
// program with km_test_vault. The service dies with the test program however that ends, and its
// folder goes at exit, or at the next start of a test program when the last one was killed.
//
//   VaultProcess vault;                               // started; raises Exception when it fails
//   vault.configureClient();                          // the client's settings now name this service
//   auto id = vault.createAccount("ann@example.com", "secret");         // verified and active
//   vault.createAccount("bob@example.com", "pw", /*verified=*/false);  // awaits its code
//   vault.setActive("ann@example.com", false);
//   QString code = vault.latestCode("bob@example.com");  // newest code mailed to that address
//   vault.kill();  vault.restart();                   // same database, same port
//   VaultClient client(vault);                        // a connection of its own, and a proxy
//   client.logIn("ann@example.com", "secret");        // binds its session: entry methods need it
//   client.proxy().piGetList(id);
//
// Every helper raises Exception (platform/rtl/SysUtils.h) with a readable text when it fails.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>

#include "platform/datasnap/SqlExpr.h"
#include "service/unit_serverFn.h"

class VaultProcess {
 public:
  // Where the service's log, its standard error, goes: to this program's, or to the file logPath(),
  // kept across restarts, for a test that reads it.
  enum class Log { Forwarded, Kept };
  // Starts the service built with this tree.
  VaultProcess();
  explicit VaultProcess(QString executable, QStringList options = {}, Log log = Log::Forwarded);
  // With further command-line options, e.g. {"--hash-queue", "1"}.
  explicit VaultProcess(QStringList options, Log log = Log::Forwarded);
  ~VaultProcess();  // stops the service (SIGTERM, then SIGKILL) and removes its folder
  VaultProcess(const VaultProcess&) = delete;
  VaultProcess& operator=(const VaultProcess&) = delete;

  QString host() const { return QStringLiteral("127.0.0.1"); }
  std::uint16_t port() const { return port_; }
  QString folder() const { return dir_.path(); }  // the temporary folder
  QString dbPath() const;
  QString outboxDir() const;
  QString logPath() const;  // with Log::Kept
  qint64 pid() const { return process_.processId(); }
  bool running() const { return process_.state() != QProcess::NotRunning; }
  // After stop(): 0 when the service ended cleanly.
  int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }

  void stop();     // SIGTERM; waits until the service has ended
  void kill();     // SIGKILL; waits until the service has ended
  void restart();  // starts it again on the same database and port

  // The code of the newest outbox message to that address (letter case ignored); empty if none.
  QString latestCode(const QString& email) const;
  // Creates an account through the service's own methods, with the digest of `password`, and
  // unless told otherwise verifies it with the mailed code. Answers its UserID.
  std::int32_t createAccount(const QString& email, const QString& password, bool verified = true,
                             const QString& firstName = QStringLiteral("Test"),
                             const QString& lastName = QStringLiteral("User"));
  void setActive(const QString& email, bool active);

  // Points the client's settings at this service: ParamStr(0) becomes a program path inside
  // folder(), and its settings file there names host() and port() in "Remote Server".
  void configureClient() const;

 private:
  void start(std::uint16_t port);

  QString executable_;
  QStringList options_;
  Log log_ = Log::Forwarded;
  QTemporaryDir dir_;
  QProcess process_;
  std::uint16_t port_ = 0;
};

// The code of the newest message to that address in an outbox folder (letter case ignored); empty if
// none. For a service that runs in the test's own process.
QString latestCodeIn(const QString& outboxDir, const QString& email);

// Removes the folders of services whose test program was killed (a ctest time-out): they are named
// after its process id. The first VaultProcess of a program does it.
void RemoveFoldersOfEndedTestPrograms();

// Logs in on a connection through a proxy of its own (see VaultClient::logIn).
std::int32_t logInOn(TSQLConnection& connection, const QString& email, const QString& password);

// A connection of its own to the service, opened, with a server-methods proxy on it.
class VaultClient {
 public:
  explicit VaultClient(const VaultProcess& vault);
  TSQLConnection connection;
  TServerMethodsKMClient& proxy() { return *proxy_; }
  // AccountLogin with the digest of `password`, which binds this connection's session to the
  // account; answers its UserID and raises when the service refuses.
  std::int32_t logIn(const QString& email, const QString& password);

 private:
  std::unique_ptr<TServerMethodsKMClient> proxy_;
};
