#pragma once
// Account digests are kept only as salted Argon2id hashes, so a copy of the database does not let
// anyone log in. Hashing takes milliseconds on purpose: call it outside the service's lock. At most
// four hashes run at once, which bounds their memory.
#include <QString>
#include <cstddef>
#include <exception>

namespace vault {

// Raised by hashDigest and digestMatches on a thread that may not hash now (NoHashHere); nothing
// was hashed.
class HashNotHere : public std::exception {
 public:
  const char* what() const noexcept override { return "a password hash outside the hash lane"; }
};

// While one lives, this thread may not hash: a general worker that runs a call its look-up found
// would not hash holds one, so that a call whose account changed meanwhile goes to the hash lane
// rather than hash there.
class NoHashHere {
 public:
  NoHashHere();
  ~NoHashHere();
  NoHashHere(const NoHashHere&) = delete;
  NoHashHere& operator=(const NoHashHere&) = delete;

 private:
  bool was_;
};

// Argon2id cost: 2 passes over 19 MiB.
constexpr unsigned long long kHashPasses = 2;
constexpr std::size_t kHashMemoryBytes = std::size_t{19} << 20;

// The encoded hash (algorithm, cost, salt and hash in one text); raises std::runtime_error when
// the machine cannot give the memory.
QString hashDigest(const QString& digest);
// True when the digest hashes to `stored`; compares in constant time. An empty digest or a stored
// text that is not a hash never matches.
bool digestMatches(const QString& stored, const QString& digest);

}  // namespace vault
