#pragma once

#include "net/Connection.h"
#include "net/NetEvents.h"
#include "net/ReceiveBuffer.h"
#include "platform/Stream.h"

#include <cstdint>
#include <optional>

namespace vakdune::net {

// Moves a body from a connection's received bytes into a target stream, the same way for
// an HTTP body and an FTP data connection: the socket is read in pieces of up to
// ReceiveBuffer::kCapacity straight into the receive buffer, each piece is written with
// one write from there, and a work event is raised after every full block of kBlockSize
// bytes, with the running count; a last, shorter block raises none.
class BodyCopy {
public:
  static constexpr uint64_t kBlockSize = 32768;

  BodyCopy(ReceiveBuffer& input, NetComponent& sender, TimeLimit limit)
      : input_(input), sender_(sender), limit_(limit) {}

  // Copies `length` bytes (none: until the peer closes) to the target's position on and
  // returns how many it wrote. A peer that closes early ends it without an error; so does
  // a connection closed under it by a work handler (an abort), and then the target keeps
  // only the blocks the events reported, as if each block had been read alone.
  uint64_t copyTo(Stream& target, std::optional<uint64_t> length);

private:
  // Raises the work events of the blocks the count passed on its way from `before` to
  // `after`, and returns the count kept: `after`, or the block at which a handler closed
  // the connection, with the target's position put back there.
  uint64_t reportBlocks(uint64_t before, uint64_t after, Stream& target);

  ReceiveBuffer& input_;
  NetComponent& sender_;
  TimeLimit limit_;
};

} // namespace vakdune::net
