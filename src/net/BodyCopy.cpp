#include "net/BodyCopy.h"

#include "net/WaitCancellation.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <limits>

namespace vakdune::net {

uint64_t BodyCopy::copyTo(Stream& target, std::optional<uint64_t> length) {
  uint64_t remaining = length.value_or(std::numeric_limits<uint64_t>::max());
  if (rule_ == WorkRule::EveryBlock) {
    const uint64_t arrived = std::min<uint64_t>(input_.buffered().size(), remaining);
    nextBlockEnd_ = arrived > 0 ? arrived : kBlockSize;
  }
  uint64_t count = 0;
  while (remaining > 0) {
    if (input_.buffered().empty() && receive(target, count) == 0) {
      break; // closed early: what arrived stays
    }
    const std::span<const std::byte> buffered = input_.buffered();
    const auto piece =
        buffered.first(static_cast<size_t>(std::min<uint64_t>(remaining, buffered.size())));
    target.writeAll(piece);
    input_.consume(piece.size());
    remaining -= piece.size();
    if (pace_ != nullptr) {
      pace_->received(piece.size());
    }
    count = reportBlocks(count + piece.size(), target);
    if (!input_.connectionOpen()) {
      return count; // closed by a handler: the blocks reported are all there is
    }
  }
  reportRest(count);
  return count;
}

// A receive takes what has arrived, up to the buffer's capacity, also past the end of a body
// of known length: what follows the body stays buffered for its reader, and bytes that no
// reader expects are seen there.
size_t BodyCopy::receive(Stream& target, uint64_t count) {
  try {
    if (pace_ == nullptr) {
      return input_.receiveMore(limit_);
    }
    return pace_->within(limit_, [this](TimeLimit limit) { return input_.receiveMore(limit); });
  } catch (const EWaitCancelled&) {
    target.seek(target.position() - (count - reported_));
    throw;
  }
}

uint64_t BodyCopy::reportBlocks(uint64_t count, Stream& target) {
  for (; nextBlockEnd_ <= count; nextBlockEnd_ += kBlockSize) {
    const uint64_t blockEnd = nextBlockEnd_;
    // When the events stop here (an abort, or an error of the handler), what came after
    // this block was never reported and is not kept.
    ScopeExit backToBlock([&] { target.seek(target.position() - (count - blockEnd)); });
    reported_ = blockEnd;
    sender_.raiseWork(static_cast<int64_t>(blockEnd));
    if (!input_.connectionOpen()) {
      return blockEnd;
    }
    backToBlock.dismiss();
  }
  return count;
}

void BodyCopy::reportRest(uint64_t count) {
  if (rule_ == WorkRule::EveryBlock && count > reported_) {
    reported_ = count;
    sender_.raiseWork(static_cast<int64_t>(count));
  }
}

} // namespace vakdune::net
