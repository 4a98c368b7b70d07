#pragma once
// Waiting work of bounded length, served in turn across keys: each key (an account's address) has
// a line of its own and pop() takes from the next key in the round, so a key with a thousand items
// puts another key's item at most one round back. Not thread-safe: its owner locks.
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
  FairQueue(std::size_t most, std::size_t mostPerKey) : most_(most), mostPerKey_(mostPerKey) {}

  // False, and the item is not taken, when the queue holds `most` items or the key `mostPerKey`.
  bool push(const QString& key, T item) {
    if (size_ >= most_) return false;
    std::deque<T>& line = lines_[key];
    if (line.size() >= mostPerKey_) return false;
    if (line.empty()) turn_.push_back(key);
    line.push_back(std::move(item));
    ++size_;
    return true;
  }

  // The first item of the key whose turn it is; none when empty.
  std::optional<T> pop() {
    if (turn_.empty()) return std::nullopt;
    const QString key = std::move(turn_.front());
    turn_.pop_front();
    const auto line = lines_.find(key);
    T item = std::move(line->second.front());
    line->second.pop_front();
    --size_;
    if (line->second.empty()) {
      lines_.erase(line);
    } else {
      turn_.push_back(key);
    }
    return item;
  }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  void clear() {
    lines_.clear();
    turn_.clear();
    size_ = 0;
  }

 private:
  const std::size_t most_;
  const std::size_t mostPerKey_;
  std::unordered_map<QString, std::deque<T>> lines_;  // only keys with items
  std::deque<QString> turn_;                          // those keys, in the order they are served
  std::size_t size_ = 0;
};

}  // namespace vault
