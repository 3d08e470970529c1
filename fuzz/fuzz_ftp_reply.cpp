// Arbitrary bytes as an FTP server's replies: to the reply reader, cut into pieces of a
// size the input chooses, and to a whole login, SIZE and MDTM dialogue of the client.
#include "net/FtpClient.h"
#include "net/FtpReply.h"
#include "testing/MemoryConnection.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vakdune::net;

namespace {

constexpr TimeLimit kLimit{1000};

void readReplies(std::string_view bytes, size_t piece) {
  MemoryConnection peer(bytes);
  peer.splitEvery(piece);
  ReceiveBuffer input(peer);
  FtpReplyReader reader(input);
  try {
    for (;;) {
      const FtpReply reply = reader.read(kLimit);
      (void)reply.text();
      (void)sizeFromReply(reply);
      (void)modificationTimeFromReply(reply);
      (void)passivePortFromReply(reply);
      (void)extendedPassivePortFromReply(reply);
    }
  } catch (const ENetError&) {
    // Every way a reply can be bad ends here: closed, too long, timed out.
  }
}

void playDialogue(std::string_view bytes, size_t piece) {
  TFtpClient client;
  client.Host = "127.0.0.1";
  client.Username = "user";
  client.Password = "password";
  client.connector = [&](const std::string&, uint16_t, TimeLimit,
                         const StatusReport&) -> std::unique_ptr<Connection> {
    auto peer = std::make_unique<MemoryConnection>(bytes);
    peer->splitEvery(piece);
    return peer;
  };
  try {
    client.Connect();
    client.ChangeDir("pub");
    (void)client.Size("file.zip");
    (void)client.Modified("file.zip");
    (void)client.Size("file.exe");
  } catch (const ENetError&) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const size_t piece = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  readReplies(bytes, piece);
  playDialogue(bytes, piece);
  return 0;
}
