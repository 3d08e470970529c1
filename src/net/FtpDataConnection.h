#pragma once

#include "net/Connection.h"
#include "net/LowSpeed.h"
#include "net/NetEvents.h"
#include "net/ReceiveBuffer.h"
#include "platform/Stream.h"

#include <cstdint>
#include <memory>

namespace vakdune::net {

// The data connection of one FTP retrieve. It raises the work events itself, with itself
// as Sender, using the handlers the client passed on to it.
class FtpDataConnection final : public NetComponent {
public:
  explicit FtpDataConnection(std::unique_ptr<Connection> connection)
      : connection_(std::move(connection)), input_(*connection_) {}

  // Reads until the server closes the connection (or it is closed under us by an
  // abort), writing what arrives to the target at its position (BodyCopy). Raises
  // OnWorkBegin once, OnWork after every full block of 32,768 bytes with the running
  // count, and OnWorkEnd once when the read ends for any reason, unless the begin handler
  // raised; then cuts the target at the write position when it is longer. Returns the
  // count. A transfer slower than `lowSpeed` ends with ETransferTooSlow.
  int64_t readInto(Stream& target, TimeLimit readLimit, LowSpeedLimit lowSpeed = {});

  // Closes the connection; a running readInto() then stops without an error.
  void close() noexcept { connection_->close(); }
  [[nodiscard]] bool isOpen() const noexcept { return connection_->isOpen(); }

private:
  std::unique_ptr<Connection> connection_;
  ReceiveBuffer input_;
};

} // namespace vakdune::net
