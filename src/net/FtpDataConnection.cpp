#include "net/FtpDataConnection.h"

#include "net/BodyCopy.h"
#include "net/TransferTarget.h"
#include "platform/ScopeExit.h"

namespace vakdune::net {

int64_t FtpDataConnection::readInto(Stream& target, TimeLimit readLimit, LowSpeedLimit lowSpeed) {
  raiseWorkBegin(0);
  // However the read ends: the connection closed, the end event, then the target cut
  // at the write position (also when the end handler raises).
  const ScopeExit finish([this, &target] {
    close();
    const ScopeExit cut([&target] { cutAtPosition(target); });
    raiseWorkEnd();
  });
  // Old bytes behind the position go before the first new one arrives: a program killed
  // during the transfer leaves only what it received.
  cutAtPosition(target);
  LowSpeedWatch pace(lowSpeed);
  return static_cast<int64_t>(
      BodyCopy(input_, *this, readLimit, BodyCopy::WorkRule::FullBlocks, &pace)
          .copyTo(target, std::nullopt));
}

} // namespace vakdune::net
