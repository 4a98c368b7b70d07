#pragma once
// Waiting work of bounded length, served in turn across keys: each key (an account's address) has
// a line of its own and pop() takes from the next key in the round, so a key with a thousand items
// puts another key's item at most one round back. When the queue is full, a key with few items
// takes the place of the newest item of the key with the most, so that many keys of one client
// cannot fill it against a key that has nothing queued. Not thread-safe: its owner locks.
#include <QHashFunctions>
#include <QString>
#include <cstddef>
#include <deque>
#include <optional>
#include <unordered_map>

namespace vault {

template <typename T>
class FairQueue {
 public:
  struct Pushed {
    bool taken = false;
    std::optional<T> displaced{};  // the item whose place it took; its owner must be told
  };

  FairQueue(std::size_t most, std::size_t mostPerKey) : most_(most), mostPerKey_(mostPerKey) {}

  // Takes the item unless its key holds `mostPerKey` items (or `mostForKey`, when given), or the
  // queue holds `most` and no key holds two more than this one: then the newest item of the key
  // that holds the most (the first of them in the round) is handed back, and this one takes its
  // place.
  Pushed push(const QString& key, T item, std::optional<std::size_t> mostForKey = std::nullopt) {
    const auto own = lines_.find(key);
    const std::size_t have = own == lines_.end() ? 0 : own->second.size();
    if (have >= mostForKey.value_or(mostPerKey_)) return {};
    Pushed pushed;
    if (size_ >= most_) {
      const auto fullest = fullestLine();
      if (fullest == lines_.end() || fullest->second.size() < have + 2) return {};
      pushed.displaced = std::move(fullest->second.back());
      fullest->second.pop_back();
      --size_;  // that line keeps at least one item: it held two more than this key's
    }
    std::deque<T>& line = lines_[key];
    if (line.empty()) turn_.push_back(key);
    line.push_back(std::move(item));
    ++size_;
    pushed.taken = true;
    return pushed;
  }

  // The first item of the first key in turn whose first item `allowed` accepts; none when there is
  // none. Keys passed over keep their place in the round.
  template <typename Allowed>
  std::optional<T> pop(const Allowed& allowed) {
    for (auto key = turn_.begin(); key != turn_.end(); ++key) {
      const auto line = lines_.find(*key);
      if (!allowed(line->second.front())) continue;
      T item = std::move(line->second.front());
      line->second.pop_front();
      --size_;
      QString served = std::move(*key);
      turn_.erase(key);
      if (line->second.empty()) {
        lines_.erase(line);
      } else {
        turn_.push_back(std::move(served));
      }
      return item;
    }
    return std::nullopt;
  }
  std::optional<T> pop() {
    return pop([](const T&) { return true; });
  }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  void clear() {
    lines_.clear();
    turn_.clear();
    size_ = 0;
  }

 private:
  using Lines = std::unordered_map<QString, std::deque<T>>;

  // The line that holds the most; of equal ones the first in the round.
  typename Lines::iterator fullestLine() {
    auto fullest = lines_.end();
    for (const QString& key : turn_) {
      const auto line = lines_.find(key);
      if (fullest == lines_.end() || line->second.size() > fullest->second.size()) fullest = line;
    }
    return fullest;
  }

  const std::size_t most_;
  const std::size_t mostPerKey_;
  Lines lines_;               // only keys with items
  std::deque<QString> turn_;  // those keys, in the order they are served
  std::size_t size_ = 0;
};

}  // namespace vault
