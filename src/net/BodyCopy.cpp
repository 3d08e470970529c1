#include "net/BodyCopy.h"

#include "platform/ScopeExit.h"

#include <algorithm>
#include <limits>

namespace vakdune::net {

uint64_t BodyCopy::copyTo(Stream& target, std::optional<uint64_t> length) {
  uint64_t remaining = length.value_or(std::numeric_limits<uint64_t>::max());
  uint64_t count = 0;
  while (remaining > 0) {
    if (input_.buffered().empty()) {
      const auto most =
          static_cast<size_t>(std::min<uint64_t>(remaining, ReceiveBuffer::kCapacity));
      if (input_.receiveMore(limit_, most) == 0) {
        break; // closed early: what arrived stays
      }
    }
    const std::span<const std::byte> buffered = input_.buffered();
    const auto piece =
        buffered.first(static_cast<size_t>(std::min<uint64_t>(remaining, buffered.size())));
    target.writeAll(piece);
    input_.consume(piece.size());
    remaining -= piece.size();
    const uint64_t before = count;
    count += piece.size();
    count = reportBlocks(before, count, target);
    if (!input_.connectionOpen()) {
      break;
    }
  }
  return count;
}

uint64_t BodyCopy::reportBlocks(uint64_t before, uint64_t after, Stream& target) {
  for (uint64_t block = (before / kBlockSize + 1) * kBlockSize; block <= after;
       block += kBlockSize) {
    // When the events stop here (an abort, or an error of the handler), what came after
    // this block was never reported and is not kept.
    ScopeExit backToBlock([&] { target.seek(target.position() - (after - block)); });
    sender_.raiseWork(static_cast<int64_t>(block));
    if (!input_.connectionOpen()) {
      return block;
    }
    backToBlock.dismiss();
  }
  return after;
}

} // namespace vakdune::net
