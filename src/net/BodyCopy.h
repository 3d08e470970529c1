#pragma once

#include "net/Connection.h"
#include "net/LowSpeed.h"
#include "net/NetEvents.h"
#include "net/ReceiveBuffer.h"
#include "platform/Stream.h"

#include <cstdint>
#include <optional>

namespace vakdune::net {

// Moves a body from a connection's received bytes into a target stream, the same way for
// an HTTP body and an FTP data connection: the socket is read in pieces of up to
// ReceiveBuffer::kCapacity straight into the receive buffer, and each piece is written
// with one write from there. Work events, with the running count, follow the blocks of
// kBlockSize bytes as the rule of the body says, however the peer cuts what it sends.
// Every wait for the body is held to the body's LowSpeedWatch, when it has one.
class BodyCopy {
public:
  static constexpr uint64_t kBlockSize = 32768;

  // Which blocks raise a work event.
  enum class WorkRule {
    // Every full block from the body's first byte on; a last, shorter block raises none
    // (an FTP data connection).
    FullBlocks,
    // Every block handed to the target: the first is the part of the body that had
    // arrived before the copy began (with an HTTP answer's head), if any, the next ones
    // kBlockSize each, the last the shorter rest (an HTTP body).
    EveryBlock,
  };

  BodyCopy(ReceiveBuffer& input, NetComponent& sender, TimeLimit limit, WorkRule rule,
           LowSpeedWatch* pace = nullptr)
      : input_(input), sender_(sender), limit_(limit), rule_(rule), pace_(pace) {}

  // Copies `length` bytes (none: until the peer closes) to the target's position on and
  // returns how many it wrote. A peer that closes early ends it without an error; so does
  // a connection closed under it by a work handler (an abort), and then the target keeps
  // only the blocks the events reported, as if each block had been read alone. A wait
  // cancelled from outside (an abort too) keeps the same blocks and raises EWaitCancelled.
  uint64_t copyTo(Stream& target, std::optional<uint64_t> length);

private:
  // One receive into the input; what a wait cancelled from outside leaves of the target
  // is the blocks reported of the `count` bytes written.
  size_t receive(Stream& target, uint64_t count);
  // Raises the work events of the blocks that end at or before `count`, and returns the
  // count kept: `count`, or the block end at which a handler closed the connection, with
  // the target's position put back there.
  uint64_t reportBlocks(uint64_t count, Stream& target);
  // Under EveryBlock, the event of the last, shorter block once the body has ended.
  void reportRest(uint64_t count);

  ReceiveBuffer& input_;
  NetComponent& sender_;
  TimeLimit limit_;
  WorkRule rule_;
  LowSpeedWatch* pace_;
  uint64_t nextBlockEnd_ = kBlockSize; // the count at which the next event falls
  uint64_t reported_ = 0;              // the count of the last event
};

} // namespace vakdune::net
