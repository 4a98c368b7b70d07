#pragma once
// Account digests are kept only as salted Argon2id hashes, so a copy of the database does not let
// anyone log in. Hashing takes milliseconds on purpose: call it outside the service's lock. At most
// four hashes run at once, which bounds their memory.
#include <QString>
#include <cstddef>
#include <stdexcept>

namespace vault {

// Argon2id cost: 2 passes over 19 MiB.
constexpr unsigned long long kHashPasses = 2;
constexpr std::size_t kHashMemoryBytes = std::size_t{19} << 20;

// The encoded hash (algorithm, cost, salt and hash in one text); raises std::runtime_error when
// the machine cannot give the memory.
QString hashDigest(const QString& digest);
// True when the digest hashes to `stored`; compares in constant time. An empty digest or a stored
// text that is not a hash never matches.
bool digestMatches(const QString& stored, const QString& digest);

// While one lives, hashDigest and digestMatches raise HashNeeded on its thread instead of hashing: a
// general worker runs a call that a look-up found would not hash, and if the state changed since
// (a budget with room again, a reset code made), the call goes to the hash lane after all.
class NoHashHere {
 public:
  NoHashHere();
  ~NoHashHere();
  NoHashHere(const NoHashHere&) = delete;
  NoHashHere& operator=(const NoHashHere&) = delete;

 private:
  bool outer_;
};

struct HashNeeded : std::runtime_error {
  HashNeeded() : std::runtime_error("a password hash on a thread that must not hash") {}
};

}  // namespace vault
