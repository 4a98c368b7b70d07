/*
 * Hashes and checks account digests with libsodium's Argon2id, behind a four-place semaphore and a
 * per-thread flag that bars hashing. NoHashHere sets the flag and restores the value it found, so
 * guards can nest.
 */
#include "vault/PasswordHash.h"

#include <sodium.h>

#include <semaphore>
#include <stdexcept>
#include <utility>

namespace vault {
namespace {

void initSodium() {
  static const int ready = sodium_init();  // thread-safe once; 1 means "already done"
  if (ready < 0) throw std::runtime_error("libsodium cannot be initialised");
}

// Each hash takes kHashMemoryBytes; with a thread per connection, unbounded parallel logins could
// take gigabytes. Further callers wait their turn.
constexpr std::ptrdiff_t kParallelHashes = 4;

class HashSlot {
 public:
  HashSlot() { available().acquire(); }
  ~HashSlot() { available().release(); }
  HashSlot(const HashSlot&) = delete;
  HashSlot& operator=(const HashSlot&) = delete;

 private:
  static std::counting_semaphore<kParallelHashes>& available() {
    static std::counting_semaphore<kParallelHashes> semaphore(kParallelHashes);
    return semaphore;
  }
};

thread_local bool noHashHere = false;

void checkHashAllowed() {
  if (noHashHere) throw HashNotHere();
}

}  // namespace

NoHashHere::NoHashHere() : was_(std::exchange(noHashHere, true)) {}

NoHashHere::~NoHashHere() {
  noHashHere = was_;
}

QString hashDigest(const QString& digest) {
  checkHashAllowed();
  initSodium();
  const QByteArray bytes = digest.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  // After the flag check, so a barred thread raises without waiting for a slot.
  const HashSlot slot;
  if (crypto_pwhash_str_alg(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                            kHashPasses, kHashMemoryBytes, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("not enough memory to hash a password digest");
  }
  return QString::fromLatin1(out);
}

bool digestMatches(const QString& stored, const QString& digest) {
  initSodium();
  // An empty digest and an overlong stored text answer false before the flag check, so they never
  // raise HashNotHere and take no slot.
  if (digest.isEmpty()) return false;
  const QByteArray hash = stored.toLatin1();
  // libsodium expects the stored hash within crypto_pwhash_STRBYTES bytes including its
  // terminator, so a longer text cannot be a hash.
  if (hash.size() >= crypto_pwhash_STRBYTES) return false;
  checkHashAllowed();
  const QByteArray bytes = digest.toUtf8();
  const HashSlot slot;
  return crypto_pwhash_str_verify(hash.constData(), bytes.constData(),
                                  static_cast<unsigned long long>(bytes.size())) == 0;
}

}  // namespace vault
