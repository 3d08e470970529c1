/*
 * Implements the scripted in-memory connection. Each send or receive on an open connection counts
 * as one operation, and the operation chosen by failOperation throws instead. Sends are appended
 * to the log and passed to onSend; receives copy fed bytes from readOffset_ in pieces capped by
 * the caller's buffer, the next feedApart boundary and the splitting mode.
 */
#include "testing/MemoryConnection.h"

#include <algorithm>
#include <cstring>

namespace vakdune::net {

void MemoryConnection::feedApart(std::string_view bytes) {
  // The boundary is the current end of incoming_, recorded before the append.
  apart_.push_back(incoming_.size());
  feed(bytes);
}

void MemoryConnection::splitEvery(size_t size) {
  fixedPiece_ = size;
  maxRandomPiece_ = 0;
}

void MemoryConnection::splitRandomly(uint32_t seed, size_t maxPiece) {
  random_.seed(seed);
  // A maxPiece of 0 becomes 1, so the distribution's range stays valid.
  maxRandomPiece_ = std::max<size_t>(maxPiece, 1);
  fixedPiece_ = 0;
}

void MemoryConnection::failOperation(size_t n, int socketError) {
  failingOperation_ = n;
  failingError_ = socketError;
}

void MemoryConnection::setAddresses(Endpoint local, Endpoint peer) {
  local_ = std::move(local);
  peer_ = std::move(peer);
}

void MemoryConnection::countOperation() {
  ++operations_;
  // With failingOperation_ at 0 this never matches, because operations_ is at least 1 here.
  if (operations_ == failingOperation_) {
    throw ESocketError(failingError_);
  }
}

size_t MemoryConnection::nextPieceSize(size_t available) {
  if (maxRandomPiece_ > 0) {
    std::uniform_int_distribution<size_t> pick(1, maxRandomPiece_);
    return std::min(available, pick(random_));
  }
  if (fixedPiece_ > 0) {
    return std::min(available, fixedPiece_);
  }
  return available;
}

void MemoryConnection::sendAll(std::span<const std::byte> data) {
  if (!open_) {
    throw ESocketError(kWsaNotSocket);
  }
  countOperation();
  const std::string_view piece(reinterpret_cast<const char*>(data.data()), data.size());
  sent_.append(piece);
  if (onSend) {
    onSend(*this, piece);
  }
}

size_t MemoryConnection::receive(std::span<std::byte> data, TimeLimit /*limit*/) {
  if (!open_) {
    throw ESocketError(kWsaNotSocket);
  }
  countOperation();
  // An empty buffer still counts as an operation but consumes nothing.
  if (data.empty()) {
    return 0;
  }
  const size_t available = incoming_.size() - readOffset_;
  if (available == 0) {
    if (atEnd_ == AtEnd::Silent) {
      throw EReadTimeout();
    }
    return 0;
  }
  size_t handable = std::min(available, data.size());
  // upper_bound skips a boundary equal to readOffset_, which has already been reached. Example:
  // apart_ {5}, readOffset_ 2 and 10 bytes available give at most 3.
  const auto boundary = std::upper_bound(apart_.begin(), apart_.end(), readOffset_);
  if (boundary != apart_.end()) {
    handable = std::min(handable, *boundary - readOffset_);
  }
  const size_t count = nextPieceSize(handable);
  std::memcpy(data.data(), incoming_.data() + readOffset_, count);
  readOffset_ += count;
  return count;
}

} // namespace vakdune::net
