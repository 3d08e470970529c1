// Every deflated entry of the shared corpus, inflated by each engine of the build: the
// same verdict and the same bytes.
#include "platform/Stream.h"
#include "support/TempFolder.h"
#include "support/ZipFixtures.h"
#include "zip/EntryDecoder.h"
#include "zip/ZipArchiver.h"
#include "zip/ZipRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

using namespace vakdune;
using namespace vakdune::zip;

namespace {

// The outcome of one inflation: the last status the decoder returned and every byte its sink
// received before that, so two engines can be compared even on damaged data.
struct Inflated {
  EntryDecoder::Status status = EntryDecoder::Status::Ok;
  std::vector<std::byte> output;
};

// Inflates an entry's data as the extraction does: in its chunks, up to its declared size.
Inflated inflateEntry(std::span<const std::byte> data, uint64_t declaredSize,
                      InflateEngine engine) {
  Inflated result;
  // Both engines get the same arguments (the packed size of the data, the declared size and the
  // same fixed limit), so the engine is the only thing that differs between the two runs.
  EntryDecoder decoder(EntryDecoder::kMethodDeflated, data.size(), declaredSize, uint64_t{1} << 34,
                       engine);
  // Each piece is appended in the order it arrives, which keeps the whole output so the two
  // engines' bytes can be compared one by one.
  const EntryDecoder::Sink sink = [&](std::span<const std::byte> piece) {
    result.output.insert(result.output.end(), piece.begin(), piece.end());
    return true;
  };
  uint64_t consumed = 0;
  // Feeding stops at the first status other than Ok, so a Failed verdict is the one kept and no
  // later input reaches the decoder.
  while (consumed < data.size() && result.status == EntryDecoder::Status::Ok) {
    // The decoder picks how much of the remaining input it takes per step and hands out the area
    // to fill; decode is then told how many bytes were copied into it.
    const size_t chunk = decoder.chunkSize(data.size() - consumed);
    const std::span<std::byte> area = decoder.inputArea(chunk);
    std::copy_n(data.begin() + static_cast<ptrdiff_t>(consumed), chunk, area.begin());
    result.status = decoder.decode(chunk, sink);
    consumed += chunk;
  }
  return result;
}

// The data of an unencrypted deflated entry as the extraction finds it, cut at the end of
// the file; nothing when its local header cannot be read.
std::optional<std::span<const std::byte>> entryData(const std::vector<std::byte>& file,
                                                    const TDirItem& entry) {
  MemoryStream stream(file);
  // Empty when no local header can be read at the offset the central directory gives.
  const auto local = tryReadRecord<LocalHeader>(stream, entry.localHeaderOffset());
  if (!local) {
    return std::nullopt;
  }
  const uint64_t start = entry.localHeaderOffset() + local->dataOffset();
  // A start past the end would make file.size() - start wrap around, so nothing is returned
  // instead.
  if (start > file.size()) {
    return std::nullopt;
  }
  // A packed size larger than what is left is cut: a packed size of 500 with 300 bytes after the
  // start gives 300, so a truncated entry is still inflated as far as its bytes go.
  const uint64_t size = std::min<uint64_t>(entry.packedSize(), file.size() - start);
  return std::span<const std::byte>(file).subspan(static_cast<size_t>(start),
                                                  static_cast<size_t>(size));
}

TEST(InflateEnginesCorpusTest, EveryDeflatedEntryInflatesAlikeWithEachEngine) {
  if (!inflateEngineBuilt(InflateEngine::Isal)) {
    GTEST_SKIP() << "built with zlib alone";
  }
  size_t compared = 0;
  size_t damaged = 0;
  for (const auto& path : test::zipCorpusFiles()) {
    const std::string text = test::readFile(path);
    const std::vector<std::byte> file(reinterpret_cast<const std::byte*>(text.data()),
                                      reinterpret_cast<const std::byte*>(text.data()) +
                                          text.size());
    // Archives that do not open are skipped; the comparison only concerns entries that can be
    // listed.
    TZipArchiver archiver;
    try {
      archiver.OpenForReading(std::make_unique<MemoryStream>(file));
    } catch (const std::exception&) {
      continue;
    }
    for (size_t i = 0; i < archiver.EntryCount(); ++i) {
      const TDirItem& entry = archiver.Entry(static_cast<int64_t>(i));
      // Encrypted entries would have to be decrypted first, so only plain deflated entries are fed
      // to the engines.
      if (entry.Header.Method != EntryDecoder::kMethodDeflated || entry.isEncrypted()) {
        continue;
      }
      const auto data = entryData(file, entry);
      if (!data) {
        continue;
      }
      // Declared sizes may lie; a bound keeps a lying one from holding gigabytes here.
      const uint64_t declared = std::min<uint64_t>(entry.unpackedSize(), uint64_t{64} << 20);
      const Inflated zlib = inflateEntry(*data, declared, InflateEngine::Zlib);
      const Inflated isal = inflateEntry(*data, declared, InflateEngine::Isal);
      SCOPED_TRACE(path.string() + " entry " + std::to_string(i));
      EXPECT_EQ(zlib.status, isal.status);
      // A failing engine may stop at a different point from the other, so only the output both
      // produced is compared; the lengths must also agree only when zlib did not fail.
      const size_t common = std::min(zlib.output.size(), isal.output.size());
      EXPECT_TRUE(std::equal(zlib.output.begin(),
                             zlib.output.begin() + static_cast<ptrdiff_t>(common),
                             isal.output.begin()));
      if (zlib.status != EntryDecoder::Status::Failed) {
        EXPECT_EQ(zlib.output.size(), isal.output.size());
      }
      ++compared;
      damaged += zlib.status == EntryDecoder::Status::Failed ? 1 : 0;
    }
  }
  // Makes sure the corpus was found and read; an empty corpus would otherwise pass without
  // comparing anything.
  EXPECT_GT(compared, 100U);
  std::cout << "corpus: " << compared << " deflated entries inflated alike by both engines, "
            << damaged << " of them damaged\n";
}

} // namespace
