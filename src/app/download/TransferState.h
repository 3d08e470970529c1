#pragma once

#include <chrono>
#include <cstdint>

namespace vakdune::app {

using SteadyClock = std::chrono::steady_clock;

// The values a transfer shares between its handlers.
struct TransferState {
  // Set by Abort, cleared when a transfer begins. Abort also ends the network wait in
  // progress (Downloader::requestAbort); where none is, this is acted on at the next block.
  bool AbortRequested = false;
  // The server's size of the file of the latest FTP retrieve, -1 when it gave none;
  // the total when the component announces none.
  int64_t RemoteSize = 0;
  SteadyClock::time_point TransferStartTime{};
  // Average rate of the current transfer in KB/s (K = 1024). Not reset between
  // transfers: a new one shows the last rate until its own can be computed.
  double TransferRate = 0.0;
};

} // namespace vakdune::app
