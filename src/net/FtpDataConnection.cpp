#include "net/FtpDataConnection.h"

#include <exception>

namespace vakdune::net {

int64_t FtpDataConnection::readInto(Stream& target, TimeLimit readLimit) {
  buffer_.resize(kBlockSize);
  if (OnWorkBegin) {
    OnWorkBegin(*this, wmRead, 0);
  }
  int64_t count = 0;
  std::exception_ptr failure;
  try {
    readBlocks(target, readLimit, count);
  } catch (...) {
    failure = std::current_exception();
  }
  close();
  if (OnWorkEnd) {
    try {
      OnWorkEnd(*this, wmRead);
    } catch (...) {
      if (!failure) {
        failure = std::current_exception();
      }
    }
  }
  // A fetch over a longer old file leaves none of its bytes behind; a resumed file keeps
  // its earlier part.
  if (target.size() > target.position()) {
    target.setSize(target.position());
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
  return count;
}

void FtpDataConnection::readBlocks(Stream& target, TimeLimit readLimit, int64_t& count) {
  while (socket_.isOpen()) {
    const size_t length = receiveBlock(readLimit);
    if (length > 0) {
      target.writeAll({buffer_.data(), length});
      count += static_cast<int64_t>(length);
    }
    if (length < kBlockSize) {
      return; // the last, shorter block, or an abort: no work event for it
    }
    if (OnWork) {
      OnWork(*this, wmRead, count);
    }
  }
}

size_t FtpDataConnection::receiveBlock(TimeLimit readLimit) {
  size_t filled = 0;
  while (filled < kBlockSize && socket_.isOpen()) {
    const size_t received = socket_.receive(std::span(buffer_).subspan(filled), readLimit);
    if (received == 0) {
      break;
    }
    filled += received;
  }
  return filled;
}

} // namespace vakdune::net
