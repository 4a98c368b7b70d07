#pragma once
// Fills a user's vault with many entries straight into the service's database, in one transaction, for
// load tests and benchmarks (one call per entry would take a disk flush each).
#include <QString>
#include <cstdint>

namespace vault {

// Entry i has the title "Account-<i>", the login "user<i>", group 100 + i % 3, a favourite every fifth,
// and the given cipher text as its password.
void seedEntries(const QString& dbPath, std::int32_t userId, int count, const QString& cipherText);

}  // namespace vault
