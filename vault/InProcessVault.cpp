#include "vault/InProcessVault.h"

#include <QDir>

namespace vault {

InProcessVault::InProcessVault(const QString& folder, int maxConnections)
    : InProcessVault(folder, ServerOptions{.maxConnections = maxConnections}) {}

InProcessVault::InProcessVault(const QString& folder, ServerOptions options)
    : dbPath_(QDir(folder).filePath(QStringLiteral("vault.db"))),
      service_(dbPath_, QDir(folder).filePath(QStringLiteral("outbox"))),
      methods_(service_),
      server_(methods_, options) {
  server_.listen(QStringLiteral("127.0.0.1"), 0);
  thread_ = std::thread([this] { server_.run(); });
}

InProcessVault::~InProcessVault() {
  server_.requestStop();
  thread_.join();
}

}  // namespace vault
