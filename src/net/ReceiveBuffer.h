#pragma once

#include "net/Connection.h"
#include "net/Deadline.h"
#include "net/LineParser.h"

#include <cstddef>
#include <span>
#include <vector>

namespace vakdune::net {

// The bytes received on a connection and not yet consumed. Replies, heads, lines and
// bodies are read through it, so what arrived behind one of them stays for the next.
// One receive takes at most kCapacity bytes, which the readers then consume; bodies are
// written to their target straight from here. It reads from the connection it is
// attached to and owns none.
class ReceiveBuffer {
public:
  static constexpr size_t kCapacity = 262144;

  ReceiveBuffer() : bytes_(kCapacity) {}
  explicit ReceiveBuffer(Connection& connection) : ReceiveBuffer() { attach(&connection); }
  ReceiveBuffer(const ReceiveBuffer&) = delete;
  ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;

  // Reads from this connection from now on (none: nullptr); unconsumed bytes of the
  // previous one are dropped.
  void attach(Connection* connection) noexcept;

  [[nodiscard]] std::span<const std::byte> buffered() const noexcept;
  void consume(size_t count) noexcept { begin_ += count; }
  // One receive of at most `most` bytes (never more than kCapacity) behind the buffered
  // bytes. Returns how many arrived; 0 when the peer has closed or no connection is open.
  size_t receiveMore(TimeLimit limit, size_t most = kCapacity);

  // The peer closed the connection, as a receive has seen.
  [[nodiscard]] bool peerClosed() const noexcept { return peerClosed_; }
  // No byte is buffered and none will come: the peer's close has been seen, by a
  // receive or by the transport itself, or there is no connection.
  [[nodiscard]] bool exhausted() const noexcept;
  // A connection is attached and the program has not closed it.
  [[nodiscard]] bool connectionOpen() const noexcept;

  // Feeds the parser the buffered bytes, receiving more whenever they run out, until the
  // parser is no longer Incomplete. Its state then; Incomplete when the peer closed first.
  // The limit is for the whole of what the parser is after, not for each receive: a peer
  // that sends a byte now and then cannot stretch it. EReadTimeout when it passes.
  template <typename Parser>
  ParseState feed(Parser& parser, TimeLimit limit) {
    const Deadline deadline(limit);
    while (parser.state() == ParseState::Incomplete) {
      if (buffered().empty() && receiveMore(deadline.remaining()) == 0) {
        break;
      }
      consume(parser.feed(buffered()));
    }
    return parser.state();
  }

private:
  Connection* connection_ = nullptr;
  bool peerClosed_ = false;
  std::vector<std::byte> bytes_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

} // namespace vakdune::net
