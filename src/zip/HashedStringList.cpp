/*
 * TZFStringHash chains each bucket through indices into one node vector. Removed nodes join a free
 * list that add reuses before the vector grows. TZFHashedStringList keeps its strings in a vector
 * and builds the table at the first indexOf. append and set keep the table current, or drop it
 * once the load limit is passed, and the next lookup then rebuilds it larger. A copy takes only
 * the strings, and its own table is built on demand.
 */
#include "zip/HashedStringList.h"

#include "platform/CodePage.h"

#include <algorithm>
#include <bit>

namespace vakdune::zip {

namespace {

uint32_t hashBytes(std::string_view bytes) noexcept {
  uint32_t h = 0;
  for (const char c : bytes) {
    // Each byte is read as unsigned, so bytes of 0x80 and above do not sign-extend into the hash.
    h = std::rotl(h, 2) ^ static_cast<unsigned char>(c);
  }
  return h;
}

} // namespace

TZFStringHash::TZFStringHash(size_t bucketCount)
    : buckets_(std::max<size_t>(bucketCount, 1), kNone) {}

uint32_t TZFStringHash::hashOf(std::u16string_view key) {
  // Plain ASCII is its own code-page-936 form; only other text needs the converter.
  if (std::all_of(key.begin(), key.end(), [](char16_t c) { return c < 0x80; })) {
    uint32_t h = 0;
    for (const char16_t c : key) {
      h = std::rotl(h, 2) ^ static_cast<uint32_t>(c);
    }
    return h;
  }
  return hashBytes(codepage::utf16ToCp936(key));
}

void TZFStringHash::add(std::u16string key, int32_t position) {
  // The constructor gives at least one bucket, so this modulo never divides by zero.
  const size_t bucket = hashOf(key) % buckets_.size();
  const Node node{std::move(key), position, buckets_[bucket]};
  int32_t index = freeList_;
  if (index != kNone) {
    // The reused node's next holds the rest of the free list before it is overwritten.
    freeList_ = nodes_[static_cast<size_t>(index)].next;
    nodes_[static_cast<size_t>(index)] = node;
  } else {
    index = static_cast<int32_t>(nodes_.size());
    nodes_.push_back(node);
  }
  buckets_[bucket] = index;
}

bool TZFStringHash::remove(std::u16string_view key, int32_t position) {
  const size_t bucket = hashOf(key) % buckets_.size();
  // Keeping a pointer to the link unlinks a bucket head and an inner node in the same way.
  int32_t* link = &buckets_[bucket];
  while (*link != kNone) {
    Node& node = nodes_[static_cast<size_t>(*link)];
    // Both the position and the key must match, so of duplicate texts only the node for this
    // position goes.
    if (node.position == position && node.key == key) {
      const int32_t removed = *link;
      *link = node.next;
      // Clearing the key frees its text; the node stays in the vector as a free slot.
      node.key.clear();
      node.next = freeList_;
      freeList_ = removed;
      return true;
    }
    link = &node.next;
  }
  return false;
}

int32_t TZFStringHash::find(std::u16string_view key) const {
  for (int32_t i = buckets_[hashOf(key) % buckets_.size()]; i != kNone;) {
    const Node& node = nodes_[static_cast<size_t>(i)];
    if (node.key == key) {
      return node.position;
    }
    i = node.next;
  }
  return kNone;
}

TZFHashedStringList::TZFHashedStringList(const TZFHashedStringList& other)
    : strings_(other.strings_) {}

TZFHashedStringList& TZFHashedStringList::operator=(const TZFHashedStringList& other) {
  if (this != &other) {
    strings_ = other.strings_;
    hash_.reset();
  }
  return *this;
}

void TZFHashedStringList::clear() {
  strings_.clear();
  hash_.reset();
}

void TZFHashedStringList::append(std::u16string text) {
  strings_.push_back(std::move(text));
  enter(strings_.size() - 1);
}

void TZFHashedStringList::set(size_t i, std::u16string text) {
  if (i >= strings_.size()) {
    // resize(i) leaves exactly i strings, so the appended text lands at position i.
    strings_.resize(i);
    append(std::move(text));
    return;
  }
  if (hash_) {
    // The old text's node for this position must go before the text changes; otherwise a lookup
    // could still find the old text here.
    hash_->remove(strings_[i], static_cast<int32_t>(i));
  }
  strings_[i] = std::move(text);
  enter(i);
}

void TZFHashedStringList::enter(size_t position) {
  if (!hash_) {
    return;
  }
  // With 1000 buckets, the 5001st string drops the table, and the next indexOf rebuilds it with
  // 5001 buckets.
  if (strings_.size() > kLoadLimit * hash_->bucketCount()) {
    hash_.reset();
    return;
  }
  hash_->add(strings_[position], static_cast<int32_t>(position));
}

void TZFHashedStringList::buildHash() const {
  // hash_ is mutable, so a const lookup can build the table.
  hash_ = std::make_unique<TZFStringHash>(std::max(strings_.size(), kMinimumBuckets));
  for (size_t i = 0; i < strings_.size(); ++i) {
    hash_->add(strings_[i], static_cast<int32_t>(i));
  }
}

int32_t TZFHashedStringList::indexOf(std::u16string_view text) const {
  if (!hash_) {
    buildHash();
  }
  return hash_->find(text);
}

} // namespace vakdune::zip
