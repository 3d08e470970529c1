#pragma once

#include "net/Channel.h"
#include "net/Connection.h"
#include "net/LowSpeed.h"
#include "net/NetEvents.h"
#include "platform/Stream.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vakdune::net {

// How an answer's body is delimited.
enum class BodyFraming { None, Length, Chunked, UntilClose };

// Reads an answer's body from the channel into a target stream, from the target's
// position on, raising the work events of `sender`: per transfer one OnWorkBegin, one
// OnWork after each block handed to the target, one OnWorkEnd (also when the read ends
// by an error, but not when OnWorkBegin itself raised). The first block is the part that
// had arrived before the transfer began (with the answer's head), the last the shorter
// rest, the others 32,768 bytes each (BodyCopy::WorkRule::EveryBlock). A connection closed
// by the peer or by the program (an abort from OnWork) ends the body without an error.
// The whole body, chunk lines and trailer included, is held to one LowSpeedWatch: a body
// slower than `lowSpeed` ends with ETransferTooSlow.
class HttpBodyReader {
public:
  HttpBodyReader(Channel& channel, NetComponent& sender, TimeLimit limit,
                 LowSpeedLimit lowSpeed = {})
      : channel_(channel), sender_(sender), limit_(limit), pace_(lowSpeed) {}

  // A body of announced length. The target grows only by what arrives: a program killed
  // during the body leaves a file whose length is what it really received.
  void readLength(Stream& target, uint64_t length);
  // A body in chunks; each chunk is a transfer of its own with its size as total.
  // `chunkStarted` runs once, before the first chunk size is read.
  void readChunked(Stream& target, const std::function<void()>& chunkStarted);
  // A body that ends when the peer closes; its total is announced as 0.
  void readUntilClose(Stream& target);

private:
  // One transfer of at most `length` bytes (none: until close).
  void transfer(Stream& target, int64_t total, std::optional<uint64_t> length);
  // The next line, or none when the connection closed first.
  std::optional<std::string> readLine();
  void skipTrailer();

  Channel& channel_;
  NetComponent& sender_;
  TimeLimit limit_;
  LowSpeedWatch pace_;
};

// The delimitation of a body by the request method, status and headers.
[[nodiscard]] BodyFraming bodyFramingOf(bool headRequest, int responseCode, bool chunked,
                                        int64_t contentLength);

} // namespace vakdune::net
