#pragma once

#include "net/Connection.h"
#include "net/NetEvents.h"
#include "platform/Stream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vakdune::net {

// The data connection of one FTP retrieve. It raises the work events itself, with itself
// as Sender, using the handlers the client passed on to it.
class FtpDataConnection final : public NetComponent {
public:
  // The receive buffer: the body arrives in blocks of this size.
  static constexpr size_t kBlockSize = 32768;

  explicit FtpDataConnection(std::unique_ptr<Connection> connection)
      : connection_(std::move(connection)) {}

  // Reads until the server closes the connection (or it is closed under us by an
  // abort), writing each block to the target at its position. Raises OnWorkBegin once,
  // OnWork after every full block with the running count, and OnWorkEnd once when the
  // read ends for any reason, unless the begin handler raised; then cuts the target at
  // the write position when it is longer. Returns the count.
  int64_t readInto(Stream& target, TimeLimit readLimit);

  // Closes the connection; a running readInto() then stops without an error.
  void close() noexcept { connection_->close(); }
  [[nodiscard]] bool isOpen() const noexcept { return connection_->isOpen(); }

private:
  // Fills the buffer from the connection; fewer than kBlockSize bytes only at the end.
  void receiveBlock(TimeLimit readLimit);
  void readBlocks(Stream& target, TimeLimit readLimit, int64_t& count);
  void writeBlockInHand(Stream& target, int64_t& count);

  std::unique_ptr<Connection> connection_;
  std::vector<std::byte> buffer_;
  size_t filled_ = 0; // bytes of the block in hand
};

} // namespace vakdune::net
