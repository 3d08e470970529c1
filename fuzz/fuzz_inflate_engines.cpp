// Inflates arbitrary bytes as the deflate data of an entry, once through zlib and once
// through ISA-L, in the chunks the extraction uses. Both must come to the same verdict,
// and hand on the same bytes: all of them when the data is good, the bytes both handed on
// before the fault when it is damaged.
//
// One difference is known and let pass: a dynamic block whose code lengths describe an
// incomplete prefix code (codes left unassigned). zlib refuses the block outright; ISA-L
// decodes it and fails only where the data uses an unassigned code. No encoder writes such
// blocks, and the entry's CRC-32 still decides whether its bytes are the ones meant.
#include "zip/EntryDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace {

using vakdune::zip::EntryDecoder;
using vakdune::zip::InflateEngine;

constexpr uint64_t kDeclaredSize = uint64_t{8} << 20;
constexpr uint64_t kPlentyOfMemory = uint64_t{16} << 30;

struct Run {
  EntryDecoder::Status status = EntryDecoder::Status::Ok;
  std::vector<std::byte> output;
};

Run inflate(InflateEngine engine, std::span<const std::byte> data, size_t chunk) {
  Run run;
  EntryDecoder decoder(EntryDecoder::kMethodDeflated, data.size(), kDeclaredSize, kPlentyOfMemory,
                       engine);
  const EntryDecoder::Sink sink = [&](std::span<const std::byte> piece) {
    run.output.insert(run.output.end(), piece.begin(), piece.end());
    return true;
  };
  size_t consumed = 0;
  while (consumed < data.size() && run.status == EntryDecoder::Status::Ok) {
    const size_t size = std::min(chunk, data.size() - consumed);
    const std::span<std::byte> area = decoder.inputArea(size);
    std::memcpy(area.data(), data.data() + consumed, size);
    run.status = decoder.decode(size, sink);
    consumed += size;
  }
  return run;
}

// Whether zlib refuses the stream for a code lengths set that is not a complete prefix
// code, the one place where the engines are known to judge differently.
bool zlibRefusesACodeSet(std::span<const std::byte> data) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
    return false;
  }
  std::vector<Bytef> sink(size_t{1} << 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = sink.data();
    z.avail_out = static_cast<uInt>(sink.size());
    rc = ::inflate(&z, Z_NO_FLUSH);
  }
  const std::string_view message = z.msg != nullptr ? z.msg : "";
  inflateEnd(&z);
  return rc == Z_DATA_ERROR &&
         (message == "invalid literal/lengths set" || message == "invalid distances set" ||
          message == "invalid code lengths set");
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "the inflate engines disagree: %s\n", what);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || !vakdune::zip::inflateEngineBuilt(InflateEngine::Isal)) {
    return 0;
  }
  // The first two bytes choose the chunk size, so that chunk edges fall at every place of
  // the stream.
  const size_t chunk = 1 + ((size_t{data[0]} << 8 | data[1]) % 4096);
  const std::span<const std::byte> deflated(reinterpret_cast<const std::byte*>(data) + 2, size - 2);
  const Run zlib = inflate(InflateEngine::Zlib, deflated, chunk);
  const Run isal = inflate(InflateEngine::Isal, deflated, chunk);
  if (zlib.status != isal.status) {
    if (zlib.status == EntryDecoder::Status::Failed && zlibRefusesACodeSet(deflated)) {
      return 0;
    }
    fail("verdict");
  }
  const size_t common = std::min(zlib.output.size(), isal.output.size());
  if (!std::equal(zlib.output.begin(), zlib.output.begin() + static_cast<ptrdiff_t>(common),
                  isal.output.begin())) {
    fail("output bytes");
  }
  if (zlib.status != EntryDecoder::Status::Failed && zlib.output.size() != isal.output.size()) {
    fail("output length");
  }
  return 0;
}
