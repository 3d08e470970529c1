#pragma once

#include "net/ClientConnection.h"
#include "net/FtpClient.h"

#include <memory>
#include <string>

namespace vakdune::test {

// A connection that passes everything on to a real one and keeps what the client sent,
// so tests see the dialogue on the wire.
class RecordingConnection final : public net::Connection {
public:
  RecordingConnection(std::unique_ptr<net::Connection> inner, std::string& sent)
      : inner_(std::move(inner)), sent_(sent) {}

  void sendAll(std::span<const std::byte> data) override {
    sent_.append(reinterpret_cast<const char*>(data.data()), data.size());
    inner_->sendAll(data);
  }
  [[nodiscard]] size_t receive(std::span<std::byte> data, net::TimeLimit limit) override {
    return inner_->receive(data, limit);
  }
  void close() noexcept override { inner_->close(); }
  [[nodiscard]] bool isOpen() const noexcept override { return inner_->isOpen(); }
  [[nodiscard]] net::Endpoint localAddress() const override { return inner_->localAddress(); }
  [[nodiscard]] net::Endpoint peerAddress() const override { return inner_->peerAddress(); }

private:
  std::unique_ptr<net::Connection> inner_;
  std::string& sent_;
};

// Makes the client record its control connection's commands into `sent`.
inline void recordCommands(net::TFtpClient& client, std::string& sent) {
  client.connector = [&sent](const std::string& host, uint16_t port, net::TimeLimit limit,
                             const net::StatusReport& report) -> std::unique_ptr<net::Connection> {
    return std::make_unique<RecordingConnection>(net::connectWithStatus(host, port, limit, report),
                                                 sent);
  };
}

} // namespace vakdune::test
