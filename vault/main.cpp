// keymira-vault: the stand-in vault service.
//   keymira-vault [--listen HOST:PORT] [--db FILE] [--outbox DIR] [--hash-queue N]
//                 [--wrong-passwords N/SECONDS] [--request-memory MIB]
//   keymira-vault [--db FILE] --set-active EMAIL 0|1
#include <QString>
#include <QStringList>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>

#include "platform/wire/WireCodec.h"
#include "vault/Log.h"
#include "vault/ServerMethods.h"
#include "vault/VaultServer.h"
#include "vault/VaultService.h"

namespace {

// Printed to stderr whenever parse rejects the arguments.
constexpr const char* kUsage =
    "usage: keymira-vault [--listen HOST:PORT] [--db FILE] [--outbox DIR] [--hash-queue N]\n"
    "                     [--wrong-passwords N/SECONDS] [--request-memory MIB]\n"
    "       keymira-vault [--db FILE] --set-active EMAIL 0|1\n"
    "Serves the vault on HOST:PORT (default 127.0.0.1:45050; port 0 picks a free one) and prints\n"
    "\"listening on HOST:PORT\" once bound. Codes are mailed as files to the outbox folder.\n"
    "--hash-queue: calls that may wait for a password hash (default 256; 8 per address, a quarter\n"
    "for sign-ups).\n"
    "--wrong-passwords: wrong passwords for one address within SECONDS after which its password\n"
    "checks are refused, saying so, until the window has passed or a reset (default 20/900).\n"
    "--request-memory: MiB that unfinished requests may hold in all (default 256, at least 16);\n"
    "a request frame that would pass it closes its connection.\n"
    "Its database and outbox are readable by their owner alone.\n"
    "--set-active changes whether an account is active, then exits.\n";

struct Options {
  QString host = QStringLiteral("127.0.0.1");
  std::uint16_t port = 45050;
  QString db = QStringLiteral("keymira-vault.db");
  QString outbox = QStringLiteral("outbox");
  // Defaults come from default-constructed library structs, so the command line and the library
  // agree unless a flag overrides them.
  int hashQueue = vault::HashLaneSize{}.queue;
  vault::WrongPasswordLimits wrongPasswords;
  std::int64_t requestMemory = vault::ServerOptions{}.requestMemory;
  std::optional<QString> setActiveEmail;
  bool setActiveValue = true;
};

bool parseEndpoint(const QString& text, Options& o) {
  const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
  // lastIndexOf splits at the port's colon even for IPv6, so "[::1]:8080" gives host "::1" and
  // port 8080. A missing colon (-1) or an empty host (0) is rejected.
  if (colon <= 0) return false;
  bool ok = false;
  const uint port = text.mid(colon + 1).toUInt(&ok);
  // toUInt fails on empty or non-numeric port text, so "host:" is rejected.
  if (!ok || port > 65535) return false;
  QString host = text.left(colon);
  if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
    host = host.mid(1, host.size() - 2);
  o.host = host;
  o.port = static_cast<std::uint16_t>(port);
  return true;
}

// A whole number from 1 to 1,000,000; 0 when the text is not one.
int positive(const QString& text) {
  bool ok = false;
  const int n = text.toInt(&ok);
  return ok && n >= 1 && n <= 1000000 ? n : 0;
}

// "N/SECONDS"
bool parseBudget(const QString& text, Options& o) {
  const int most = positive(text.section(QLatin1Char('/'), 0, 0));
  const int seconds = positive(text.section(QLatin1Char('/'), 1));
  // "20/900" gives 20 and 900. "20" leaves section 1 empty, so it gives 0 and is rejected. Any
  // text with other than exactly one slash is rejected.
  if (most == 0 || seconds == 0 || text.count(QLatin1Char('/')) != 1) return false;
  // afterReset takes its default member initializer again, so the command line cannot change it.
  o.wrongPasswords = {most, std::chrono::seconds(seconds)};
  return true;
}

std::optional<Options> parse(const QStringList& args) {
  Options o;
  // Index 0 is the program name. An unknown flag or a flag without its value rejects the whole
  // line, and a repeated flag keeps its last value.
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == u"--listen" && hasValue) {
      if (!parseEndpoint(args[++i], o)) return std::nullopt;
    } else if (a == u"--db" && hasValue) {
      o.db = args[++i];
    } else if (a == u"--outbox" && hasValue) {
      o.outbox = args[++i];
    } else if (a == u"--hash-queue" && hasValue) {
      o.hashQueue = positive(args[++i]);
      if (o.hashQueue == 0) return std::nullopt;
    } else if (a == u"--request-memory" && hasValue) {
      // At least one frame of the largest size fits.
      const int mib = positive(args[++i]);
      // positive returns 0 for bad text, which also fails here. The check compares against the
      // largest frame size in whole MiB.
      if (mib < static_cast<int>(wire::kMaxFrameBytes >> 20)) return std::nullopt;
      // Converts MiB to bytes, so 256 becomes 268435456.
      o.requestMemory = std::int64_t{mib} << 20;
    } else if (a == u"--wrong-passwords" && hasValue) {
      if (!parseBudget(args[++i], o)) return std::nullopt;
    } else if (a == u"--set-active" && i + 2 < args.size() && (args[i + 2] == u"0" || args[i + 2] == u"1")) {
      o.setActiveEmail = args[i + 1];
      o.setActiveValue = args[i + 2] == u"1";
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return o;
}

// Non-null only between listen and the end of run, so a signal outside that span does nothing.
vault::VaultServer* g_server = nullptr;

extern "C" void onStopSignal(int) {
  if (g_server != nullptr) g_server->requestStop();
}

int setActive(vault::VaultService& service, const Options& o) {
  // Exit status 1 when no account matches the address, 0 on success.
  if (!service.setActive(*o.setActiveEmail, o.setActiveValue)) {
    std::fprintf(stderr, "no account for %s\n", qPrintable(*o.setActiveEmail));
    return 1;
  }
  std::printf("%s is now %s\n", qPrintable(*o.setActiveEmail), o.setActiveValue ? "active" : "inactive");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const auto options = parse(args);
  // Exit codes: 2 for bad arguments, 1 for a caught exception or an unknown account, 0 otherwise.
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    vault::VaultService service(options->db, options->outbox, options->wrongPasswords);
    // The set-active path opens the database and returns before any server is built or bound.
    if (options->setActiveEmail) return setActive(service, *options);

    vault::ServerMethods methods(service);
    vault::ServerOptions serverOptions;
    serverOptions.hashLane.queue = options->hashQueue;
    // Sign-ups get a quarter of the queue, but never less than 1. For example, --hash-queue 3
    // gives 3/4 = 0, which is raised to 1.
    serverOptions.hashLane.signUpQueue = std::max(1, options->hashQueue / 4);
    serverOptions.requestMemory = options->requestMemory;
    vault::VaultServer server(methods, serverOptions);
    server.listen(options->host, options->port);
    g_server = &server;
    // Signal handlers are installed only after g_server points at a listening server. SIGTERM and
    // SIGINT then ask run to stop.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Ignoring SIGPIPE makes a write to a peer that has closed fail as an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    vault::logLine(QStringLiteral("database %1, outbox %2").arg(options->db, options->outbox));
    // Flushed at once, so a process reading stdout learns the bound address, including the port
    // picked when 0 was given.
    std::printf("listening on %s\n", qPrintable(server.address()));
    std::fflush(stdout);
    server.run();
    // Cleared before server is destroyed at the end of the scope, so a late signal cannot reach a
    // dead object.
    g_server = nullptr;
    vault::logLine(QStringLiteral("stopped"));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "keymira-vault: %s\n", e.what());
    return 1;
  }
}
