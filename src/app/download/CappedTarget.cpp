/*
 * Builds the size-limit error and caps writes. The room left is the limit less the current
 * position, never below zero: with limit 100 at position 90, a 20-byte write stores 10 bytes and
 * then throws.
 */
#include "app/download/CappedTarget.h"

#include "app/AppTexts.h"

#include <algorithm>
#include <string>

namespace vakdune::app {

ESizeLimitExceeded::ESizeLimitExceeded(uint64_t limit)
    : Exception(std::string(texts::kSizeLimitPrefix) + std::to_string(limit) +
                std::string(texts::kSizeLimitSuffix)) {}

size_t CappedTarget::write(std::span<const std::byte> data) {
  const uint64_t room = limit_ - std::min(limit_, inner_.position());
  if (data.size() <= room) {
    return inner_.write(data);
  }
  inner_.writeAll(data.first(static_cast<size_t>(room)));
  throw ESizeLimitExceeded(limit_);
}

} // namespace vakdune::app
