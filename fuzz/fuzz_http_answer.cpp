// Arbitrary bytes as the server's answer to a HEAD, a GET and a ranged GET, read by the HTTP
// client over an in-memory peer into a memory stream. The first byte picks how the
// answer is cut into receives, so heads and chunk lines meet every split point.
#include "net/HttpClient.h"
#include "platform/Exception.h"
#include "testing/MemoryConnection.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vakdune;
using namespace vakdune::net;

namespace {

// A memory target that, like a full disk, refuses to grow past a few megabytes, since
// an answer may announce any length.
class BoundedTarget final : public Stream {
public:
  static constexpr uint64_t kLimit = 4 << 20;

  explicit BoundedTarget(std::string_view content) : bytes_(content) {}
  [[nodiscard]] uint64_t size() const override { return bytes_.size(); }
  [[nodiscard]] uint64_t position() const override { return bytes_.position(); }
  void seek(uint64_t position) override { bytes_.seek(position); }
  [[nodiscard]] size_t read(std::span<std::byte> data) override { return bytes_.read(data); }
  [[nodiscard]] size_t write(std::span<const std::byte> data) override {
    if (position() + data.size() > kLimit) {
      return 0;
    }
    return bytes_.write(data);
  }
  void setSize(uint64_t size) override {
    if (size > kLimit) {
      throw EWriteError();
    }
    bytes_.setSize(size);
  }

private:
  MemoryStream bytes_;
};

enum class Ask { Head, Get, RangedGet };

void answerWith(std::string_view answer, uint8_t split, Ask ask) {
  const bool head = ask == Ask::Head;
  const bool ranged = ask == Ask::RangedGet;
  THttpClient client([&](const std::string&, uint16_t, TimeLimit, const StatusReport&) {
    auto peer = std::make_unique<MemoryConnection>(answer);
    if (split != 0) {
      peer->splitRandomly(split, split);
    }
    return peer;
  });
  int64_t lastCount = 0;
  client.OnWork = [&](NetComponent&, TWorkMode, int64_t count) {
    if (count < lastCount) {
      __builtin_trap(); // the count only grows
    }
    lastCount = count;
  };
  client.OnWorkBegin = [&](NetComponent&, TWorkMode, int64_t) { lastCount = 0; };
  BoundedTarget target("previous content");
  target.seek(3);
  try {
    if (head) {
      client.Head("http://fuzz.example/f.zip");
      return;
    }
    if (ranged) {
      // A resume's range, so that partial answers and their ranges are read too.
      client.Request.ContentRangeStart = 2;
    }
    client.Get("http://fuzz.example/f.zip", target);
  } catch (const Exception&) {
    return; // every failure the client reports is one of its errors; anything else escapes
  }
  (void)client.Response.fileLength();
  if (target.size() > target.position()) {
    __builtin_trap(); // a read body leaves the target cut at its end
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view answer(reinterpret_cast<const char*>(data + 1), size - 1);
  for (const Ask ask : {Ask::Head, Ask::Get, Ask::RangedGet}) {
    answerWith(answer, data[0], ask);
  }
  return 0;
}
