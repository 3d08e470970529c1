#include "net/FtpDataConnection.h"

#include "net/TransferTarget.h"
#include "platform/ScopeExit.h"

namespace vakdune::net {

int64_t FtpDataConnection::readInto(Stream& target, TimeLimit readLimit) {
  buffer_.resize(kBlockSize);
  raiseWorkBegin(0);
  int64_t count = 0;
  // However the read ends: the connection closed, the end event, then the target cut
  // at the write position (also when the end handler raises).
  const ScopeExit finish([this, &target] {
    close();
    const ScopeExit cut([&target] { cutAtPosition(target); });
    raiseWorkEnd();
  });
  readBlocks(target, readLimit, count);
  return count;
}

void FtpDataConnection::readBlocks(Stream& target, TimeLimit readLimit, int64_t& count) {
  while (isOpen()) {
    {
      // The block in hand is written however the receive ends, so what arrived before a
      // failure is kept.
      const ScopeExit write([&] { writeBlockInHand(target, count); });
      receiveBlock(readLimit);
    }
    if (filled_ < kBlockSize) {
      return; // the last, shorter block, or an abort: no work event for it
    }
    raiseWork(count);
  }
}

void FtpDataConnection::writeBlockInHand(Stream& target, int64_t& count) {
  target.writeAll({buffer_.data(), filled_});
  count += static_cast<int64_t>(filled_);
}

void FtpDataConnection::receiveBlock(TimeLimit readLimit) {
  filled_ = 0;
  while (filled_ < kBlockSize && isOpen()) {
    const size_t received = connection_->receive(std::span(buffer_).subspan(filled_), readLimit);
    if (received == 0) {
      break;
    }
    filled_ += received;
  }
}

} // namespace vakdune::net
