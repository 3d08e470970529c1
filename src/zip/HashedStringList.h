#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vakdune::zip {

// A chained hash table from string to list position. A new node goes to the front of
// its bucket, so of equal keys the one entered last is found first.
class TZFStringHash {
public:
  explicit TZFStringHash(size_t bucketCount);

  // Rotate-left-2 xor over the 8-bit code-page-936 form of the key.
  [[nodiscard]] static uint32_t hashOf(std::u16string_view key);

  void add(std::u16string key, int32_t position);
  // Removes the node of a key that points at a position; false when there is none.
  bool remove(std::u16string_view key, int32_t position);
  // The position most recently entered for the key, -1 when absent.
  [[nodiscard]] int32_t find(std::u16string_view key) const;

  [[nodiscard]] size_t bucketCount() const noexcept { return buckets_.size(); }

private:
  static constexpr int32_t kNone = -1;
  struct Node {
    std::u16string key;
    int32_t position;
    int32_t next;
  };

  std::vector<int32_t> buckets_;
  std::vector<Node> nodes_;
  int32_t freeList_ = kNone;
};

// The name index: position i holds the lower-cased name of entry i. The hash table is
// built at the first lookup with max(count, 1000) buckets, kept up to date by later
// additions, and dropped (to be built again, larger, at the next lookup) once the names
// outnumber five times its buckets.
class TZFHashedStringList {
public:
  static constexpr size_t kMinimumBuckets = 1000;
  static constexpr size_t kLoadLimit = 5;

  TZFHashedStringList() = default;
  TZFHashedStringList(const TZFHashedStringList& other);
  TZFHashedStringList& operator=(const TZFHashedStringList& other);
  TZFHashedStringList(TZFHashedStringList&&) noexcept = default;
  TZFHashedStringList& operator=(TZFHashedStringList&&) noexcept = default;
  ~TZFHashedStringList() = default;

  void clear();
  void reserve(size_t count) { strings_.reserve(count); }
  [[nodiscard]] size_t count() const noexcept { return strings_.size(); }
  [[nodiscard]] const std::u16string& operator[](size_t i) const { return strings_.at(i); }

  void append(std::u16string text);
  // Replaces position i; a position one past the end appends.
  void set(size_t i, std::u16string text);
  // The last position holding exactly this text, -1 when none does.
  [[nodiscard]] int32_t indexOf(std::u16string_view text) const;

  [[nodiscard]] bool hashBuilt() const noexcept { return hash_ != nullptr; }
  [[nodiscard]] size_t bucketCount() const noexcept { return hash_ ? hash_->bucketCount() : 0; }

private:
  void enter(size_t position);
  void buildHash() const;

  std::vector<std::u16string> strings_;
  mutable std::unique_ptr<TZFStringHash> hash_;
};

} // namespace vakdune::zip
