#include "zip/EntryDecoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <vector>

using vakdune::zip::EntryDecoder;
using vakdune::zip::InflateEngine;
using Status = EntryDecoder::Status;

namespace {

constexpr uint64_t kPlentyOfMemory = uint64_t{16} << 30;

std::vector<std::byte> rawDeflate(const std::vector<std::byte>& plain) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<std::byte> out(deflateBound(&z, plain.size()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::vector<std::byte> mixedData(size_t size) {
  std::mt19937 random(7);
  std::vector<std::byte> data(size);
  for (size_t i = 0; i < size; ++i) {
    data[i] = (i / 4096) % 2 == 0 ? std::byte{static_cast<uint8_t>(random() % 16)}
                                  : std::byte{static_cast<uint8_t>(i % 251)};
  }
  return data;
}

struct Decoded {
  Status status = Status::Ok;
  std::vector<std::byte> output;
  size_t largestPiece = 0;
  size_t chunks = 0;
};

// Feeds the compressed data chunk by chunk, as the extraction reads it from the archive.
// The inflate engines of this build; deflated data must give the same through each.
std::vector<InflateEngine> builtEngines() {
  std::vector<InflateEngine> engines;
  for (const InflateEngine engine : {InflateEngine::Zlib, InflateEngine::Isal}) {
    if (vakdune::zip::inflateEngineBuilt(engine)) {
      engines.push_back(engine);
    }
  }
  return engines;
}

const char* nameOf(InflateEngine engine) {
  return engine == InflateEngine::Zlib ? "zlib" : "ISA-L";
}

Decoded decodeAll(uint16_t method, const std::vector<std::byte>& compressed, uint64_t declaredSize,
                  InflateEngine engine = vakdune::zip::preferredInflateEngine(),
                  uint64_t memory = kPlentyOfMemory) {
  Decoded result;
  EntryDecoder decoder(method, compressed.size(), declaredSize, memory, engine);
  EXPECT_TRUE(decoder.ready());
  const EntryDecoder::Sink sink = [&](std::span<const std::byte> piece) {
    result.output.insert(result.output.end(), piece.begin(), piece.end());
    result.largestPiece = std::max(result.largestPiece, piece.size());
    return true;
  };
  uint64_t consumed = 0;
  while (consumed < compressed.size() && result.status == Status::Ok) {
    const size_t chunk = decoder.chunkSize(compressed.size() - consumed);
    const auto area = decoder.inputArea(chunk);
    std::copy_n(compressed.begin() + static_cast<ptrdiff_t>(consumed), chunk, area.begin());
    result.status = decoder.decode(chunk, sink);
    consumed += chunk;
    ++result.chunks;
  }
  EXPECT_EQ(decoder.produced(), result.output.size());
  return result;
}

TEST(EntryDecoderTest, StoredAndDeflatedDataComeBackWhole) {
  const std::vector<std::byte> plain = mixedData(3 * 1024 * 1024 + 17);
  const Decoded stored = decodeAll(EntryDecoder::kMethodStored, plain, plain.size());
  EXPECT_EQ(stored.status, Status::Ok);
  EXPECT_EQ(stored.output, plain);

  const std::vector<std::byte> deflated = rawDeflate(plain);
  for (const InflateEngine engine : builtEngines()) {
    const Decoded inflated =
        decodeAll(EntryDecoder::kMethodDeflated, deflated, plain.size(), engine);
    EXPECT_EQ(inflated.status, Status::Ok) << nameOf(engine);
    EXPECT_TRUE(inflated.output == plain) << nameOf(engine);
  }
}

TEST(EntryDecoderTest, BytesAfterTheDeflateStreamAreIgnored) {
  const std::vector<std::byte> plain = mixedData(10000);
  std::vector<std::byte> deflated = rawDeflate(plain);
  deflated.insert(deflated.end(), 9, std::byte{0xEE});
  for (const InflateEngine engine : builtEngines()) {
    const Decoded d = decodeAll(EntryDecoder::kMethodDeflated, deflated, plain.size(), engine);
    EXPECT_EQ(d.status, Status::Ok) << nameOf(engine);
    EXPECT_TRUE(d.output == plain) << nameOf(engine);
  }
}

// Highly compressible entries just beyond the output buffer's limit: zlib takes all of the
// small input in one call while the rest of the output still waits in its window.
TEST(EntryDecoderTest, OutputStillWaitingAfterTheLastInputIsHandedOn) {
  for (const size_t size :
       {size_t{256} * 1024 + 160, size_t{512} * 1024 + 1, size_t{1024} * 1024 + 1}) {
    const std::vector<std::byte> plain(size, std::byte{'x'});
    for (const InflateEngine engine : builtEngines()) {
      SCOPED_TRACE(std::to_string(size) + " " + nameOf(engine));
      const Decoded d = decodeAll(EntryDecoder::kMethodDeflated, rawDeflate(plain), size, engine);
      EXPECT_EQ(d.status, Status::Ok);
      EXPECT_EQ(d.output.size(), size);
      EXPECT_TRUE(d.output == plain);
    }
  }
}

// Damaged data fails with either engine, and both hand on the same bytes up to where they
// stop: a good stream cut short and followed by bytes that are no deflate data.
TEST(EntryDecoderTest, DamagedDeflateDataFails) {
  const std::vector<std::byte> plain = mixedData(200000);
  std::vector<std::byte> damaged = rawDeflate(plain);
  damaged.resize(damaged.size() / 2);
  damaged.insert(damaged.end(), 5000, std::byte{0xFF});
  const std::vector<std::byte> garbage(5000, std::byte{0xFF});
  std::vector<std::vector<std::byte>> outputs;
  for (const InflateEngine engine : builtEngines()) {
    EXPECT_EQ(decodeAll(EntryDecoder::kMethodDeflated, garbage, 100000, engine).status,
              Status::Failed)
        << nameOf(engine);
    const Decoded d = decodeAll(EntryDecoder::kMethodDeflated, damaged, plain.size(), engine);
    EXPECT_EQ(d.status, Status::Failed) << nameOf(engine);
    EXPECT_GT(d.output.size(), 0u) << nameOf(engine);
    outputs.push_back(d.output);
  }
  for (const std::vector<std::byte>& output : outputs) {
    const size_t common = std::min(output.size(), outputs.front().size());
    EXPECT_TRUE(std::equal(output.begin(), output.begin() + static_cast<ptrdiff_t>(common),
                           outputs.front().begin()));
  }
}

// An entry declaring 1 KiB that inflates to 64 MiB: decoding stops right after the
// declared size, hands on exactly that much, and never holds more than a little memory.
TEST(EntryDecoderTest, ABombStopsAtTheDeclaredSize) {
  const std::vector<std::byte> zeros(size_t{64} * 1024 * 1024);
  const std::vector<std::byte> bomb = rawDeflate(zeros);
  for (const InflateEngine engine : builtEngines()) {
    SCOPED_TRACE(nameOf(engine));
    const Decoded d = decodeAll(EntryDecoder::kMethodDeflated, bomb, 1024, engine);
    EXPECT_EQ(d.status, Status::Overflow);
    EXPECT_EQ(d.output.size(), 1024u);
    EXPECT_EQ(d.chunks, 1u);

    // Declaring the true size works; the output is handed on in bounded pieces.
    const Decoded honest = decodeAll(EntryDecoder::kMethodDeflated, bomb, zeros.size(), engine);
    EXPECT_EQ(honest.status, Status::Ok);
    EXPECT_EQ(honest.output.size(), zeros.size());
    EXPECT_LE(honest.largestPiece, 16u * 1024 * 1024);
  }
}

TEST(EntryDecoderTest, StoredDataLongerThanDeclaredOverflows) {
  const std::vector<std::byte> plain = mixedData(3000);
  const Decoded d = decodeAll(EntryDecoder::kMethodStored, plain, 1000);
  EXPECT_EQ(d.status, Status::Overflow);
  EXPECT_EQ(d.output.size(), 1000u);
}

TEST(EntryDecoderTest, ASinkThatRefusesStopsDecoding) {
  const std::vector<std::byte> plain = mixedData(5000);
  EntryDecoder decoder(EntryDecoder::kMethodStored, plain.size(), plain.size(), kPlentyOfMemory);
  std::copy(plain.begin(), plain.end(), decoder.inputArea(plain.size()).begin());
  EXPECT_EQ(decoder.decode(plain.size(), [](auto) { return false; }), Status::Stopped);
}

TEST(EntryDecoderTest, EstimateIsTheNearestPowerOfTwo) {
  const uint64_t mib = uint64_t{1024} * 1024;
  // ratio 1: 2 × (1.5 MiB + 267) ≈ 3.0 MiB, nearer 4 MiB than 2 MiB on a log scale
  EXPECT_EQ(EntryDecoder::estimatedOutput(3 * mib, 3 * mib, mib), 4 * mib);
  // ratio 0 (incompressible): 1.5 MiB + 267 rounds to 2 MiB
  EXPECT_EQ(EntryDecoder::estimatedOutput(mib, 2 * mib, mib), 2 * mib);
  // lying sizes saturate instead of wrapping
  EXPECT_EQ(EntryDecoder::estimatedOutput(UINT64_MAX, 1, mib), uint64_t{1} << 63);
}

TEST(EntryDecoderTest, ChunksHalveWhenMemoryIsShort) {
  const uint64_t mib = uint64_t{1024} * 1024;
  EntryDecoder roomy(EntryDecoder::kMethodDeflated, 100 * mib, 300 * mib, kPlentyOfMemory);
  EXPECT_EQ(roomy.chunkSize(100 * mib), mib);
  EXPECT_EQ(roomy.chunkSize(1000), 1000u);
  // ratio 3 with 64 MiB free: 1 MiB estimates 8 MiB, 512 KiB 4 MiB, both at least a
  // twentieth (3.2 MiB); 256 KiB estimates 2 MiB
  EntryDecoder tight(EntryDecoder::kMethodDeflated, 100 * mib, 300 * mib, 64 * mib);
  EXPECT_EQ(tight.chunkSize(100 * mib), mib / 4);
  // never halved below 512 by the loop, whatever the ratio says
  EntryDecoder hostile(EntryDecoder::kMethodDeflated, 1, UINT64_MAX, kPlentyOfMemory);
  EXPECT_EQ(hostile.chunkSize(100 * mib), 256u);
}

} // namespace
