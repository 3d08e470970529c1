#pragma once

#include "net/Connection.h"
#include "net/NetErrors.h"

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace vakdune::net {

// A scripted peer in memory: what it sends is fed in advance (or from onSend, in answer
// to what the client sent) and handed out in pieces of a chosen size, so that readers
// meet replies split at arbitrary points. Any operation can be made to fail.
class MemoryConnection final : public Connection {
public:
  // What a receive meets once every fed byte has been handed out.
  enum class AtEnd {
    Close,  // the peer closes in order: receive returns 0
    Silent, // the peer never answers: receive raises EReadTimeout
  };

  MemoryConnection() = default;
  explicit MemoryConnection(std::string_view peerBytes) { feed(peerBytes); }

  // Appends bytes the peer sends.
  void feed(std::string_view bytes) { incoming_.append(bytes); }
  // Appends bytes the peer sends apart: no receive hands them out together with the
  // bytes fed before them, as when the client has read those before these arrive.
  void feedApart(std::string_view bytes);
  // Each receive hands out at most `size` bytes.
  void splitEvery(size_t size);
  // Each receive hands out between 1 and maxPiece bytes, chosen from the seed.
  void splitRandomly(uint32_t seed, size_t maxPiece);
  // The n-th operation (sends and receives counted together from 1) raises ESocketError.
  void failOperation(size_t n, int socketError = kWsaConnReset);
  void setAtEnd(AtEnd atEnd) noexcept { atEnd_ = atEnd; }
  void setAddresses(Endpoint local, Endpoint peer);

  // Called after each send with the bytes sent; a test may feed the answer from here.
  std::function<void(MemoryConnection& peer, std::string_view sent)> onSend;

  // Everything the client has sent so far.
  [[nodiscard]] const std::string& sent() const noexcept { return sent_; }
  [[nodiscard]] size_t operations() const noexcept { return operations_; }
  // The fed bytes not yet handed out.
  [[nodiscard]] size_t pending() const noexcept { return incoming_.size() - readOffset_; }

  void sendAll(std::span<const std::byte> data) override;
  [[nodiscard]] size_t receive(std::span<std::byte> data, TimeLimit limit) override;
  void close() noexcept override { open_ = false; }
  [[nodiscard]] bool isOpen() const noexcept override { return open_; }
  [[nodiscard]] Endpoint localAddress() const override { return local_; }
  [[nodiscard]] Endpoint peerAddress() const override { return peer_; }

private:
  void countOperation();
  [[nodiscard]] size_t nextPieceSize(size_t available);

  std::string incoming_;
  size_t readOffset_ = 0;
  std::vector<size_t> apart_; // offsets in incoming_ that no receive crosses, ascending
  std::string sent_;
  bool open_ = true;
  AtEnd atEnd_ = AtEnd::Close;
  size_t operations_ = 0;
  size_t failingOperation_ = 0; // 0: none fails
  int failingError_ = kWsaConnReset;
  size_t fixedPiece_ = 0; // 0: as much as asked for
  size_t maxRandomPiece_ = 0;
  std::mt19937 random_;
  Endpoint local_{"127.0.0.1", 50000};
  Endpoint peer_{"127.0.0.1", 21};
};

} // namespace vakdune::net
