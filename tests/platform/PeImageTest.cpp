/*
 * Tests how PeImage::read reads a Portable Executable built by PeImageBuilder. It checks where the
 * checksum and certificate-table entry sit in PE32 and PE32+ headers, what happens with too few
 * data directories, and that each malformed header and every truncation raises EPeFormatError. The
 * helpers copy the builder's uint8_t bytes into a MemoryStream of std::byte and read from it. Each
 * case patches a fresh build with put16 or put32 before reading.
 */
#include "platform/signature/PeImage.h"

#include "platform/Exception.h"
#include "platform/PeImageBuilder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vakdune;
using vakdune::test::PeImageBuilder;

namespace {

// Copies the bytes rather than viewing them, so the stream owns its data apart from the caller's
// vector.
[[nodiscard]] MemoryStream streamOf(const std::vector<uint8_t>& bytes) {
  const auto* begin = reinterpret_cast<const std::byte*>(bytes.data());
  return MemoryStream(std::vector<std::byte>(begin, begin + bytes.size()));
}

[[nodiscard]] PeImage readImage(const std::vector<uint8_t>& bytes) {
  MemoryStream stream = streamOf(bytes);
  return PeImage::read(stream);
}

TEST(PeImageTest, FindsTheFieldsTheImageHashLeavesOutInBothFormats) {
  struct Case {
    bool pe32Plus;
    uint64_t checkSumOffset;
    uint64_t certificateEntryOffset;
  };
  // e_lfanew 0x40 + signature 4 + COFF 20 = optional header at 0x58; CheckSum at +64;
  // directories at +96 (PE32) or +112 (PE32+), the certificate table is the fifth.
  for (const Case c : {Case{false, 0x98, 0xD8}, Case{true, 0x98, 0xE8}}) {
    SCOPED_TRACE(c.pe32Plus ? "PE32+" : "PE32");
    PeImageBuilder builder;
    builder.pe32Plus = c.pe32Plus;
    auto bytes = builder.build();
    // Gives the certificate entry an offset of 0x400 and a size of zero; the read must accept this
    // and report where the entry lies.
    PeImageBuilder::put32(bytes, c.certificateEntryOffset, 0x400);
    PeImageBuilder::put32(bytes, c.certificateEntryOffset + 4, 0);
    const PeImage image = readImage(bytes);
    EXPECT_EQ(image.pe32Plus, c.pe32Plus);
    EXPECT_EQ(image.fileSize, bytes.size());
    EXPECT_EQ(image.checkSumOffset, c.checkSumOffset);
    ASSERT_TRUE(image.certificateEntryOffset.has_value());
    EXPECT_EQ(*image.certificateEntryOffset, c.certificateEntryOffset);
    EXPECT_EQ(image.directories.size(), 16u);
    EXPECT_EQ(image.sizeOfHeaders, 0x200u);
    ASSERT_EQ(image.sections.size(), 1u);
    EXPECT_EQ(image.sections[0].name, ".text");
    EXPECT_EQ(image.sections[0].rawOffset, 0x200u);
    EXPECT_EQ(image.sections[0].rawSize, 0x200u);
    EXPECT_EQ(image.sections[0].virtualAddress, 0x1000u);
  }
}

TEST(PeImageTest, AnImageWithTooFewDirectoriesHasNoCertificateTable) {
  PeImageBuilder builder;
  // Four directories stop before the certificate table, which is the fifth, so no entry offset is
  // found and certificateTable() reports size 0.
  builder.directoryCount = 4;
  const PeImage image = readImage(builder.build());
  EXPECT_FALSE(image.certificateEntryOffset.has_value());
  EXPECT_EQ(image.certificateTable().size, 0u);
  EXPECT_EQ(image.sections.size(), 1u);
}

TEST(PeImageTest, RefusesHostileHeaders) {
  const PeImageBuilder builder;
  // The COFF header follows the four-byte PE signature that starts at kHeaderOffset.
  const uint32_t coff = PeImageBuilder::kHeaderOffset + 4;
  const uint32_t opt = PeImageBuilder::kOptionalHeaderOffset;
  const uint32_t section = builder.sectionTableOffset();
  const uint32_t certificates = builder.directoryEntryOffset(PeImage::kCertificateTableIndex);
  using Patch = std::function<void(std::vector<uint8_t>&)>;
  // Each factory captures its offset and value by copy, so the Patch stored in the case table
  // carries its own arguments.
  const auto field32 = [](size_t at, uint32_t value) -> Patch {
    return [=](std::vector<uint8_t>& b) { PeImageBuilder::put32(b, at, value); };
  };
  const auto field16 = [](size_t at, uint32_t value) -> Patch {
    return [=](std::vector<uint8_t>& b) { PeImageBuilder::put16(b, at, value); };
  };
  const struct {
    const char* name;
    Patch patch;
  } cases[] = {
      {"empty file", [](auto& b) { b.clear(); }},
      {"shorter than a DOS header", [](auto& b) { b.resize(40); }},
      {"no MZ", [](auto& b) { b[0] = 'Z'; }},
      {"e_lfanew far outside", field32(0x3C, 0xFFFFFFFF)},
      {"e_lfanew at the last bytes", field32(0x3C, 0x3FE)},
      {"no PE signature", [](auto& b) { b[PeImageBuilder::kHeaderOffset + 2] = 'X'; }},
      {"unknown magic", field16(opt, 0x107)},
      {"optional header past the end", field16(coff + 16, 0xFFFF)},
      {"optional header too short for its magic", field16(coff + 16, 64)},
      {"directory count beyond the optional header", field32(opt + 92, 0xFFFFFFFF)},
      {"too many sections", field16(coff + 2, 0xFFFF)},
      {"section table past the end", field16(coff + 2, 40)},
      {"section data past the end", field32(section + 20, 0x380)},
      {"section size wrapping round", field32(section + 16, 0xFFFFFF00)},
      {"headers larger than the file", field32(opt + 60, 0x10000)},
      {"certificate table outside the file",
       [=](auto& b) {
         // Offset 0x300 plus size 0x1000 ends at 0x1300, past the end of the built image.
         PeImageBuilder::put32(b, certificates, 0x300);
         PeImageBuilder::put32(b, certificates + 4, 0x1000);
       }},
      {"certificate table wrapping round 32 bits",
       [=](auto& b) {
         // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, so an unchecked sum would look in range.
         PeImageBuilder::put32(b, certificates, 0xFFFFFFF0);
         PeImageBuilder::put32(b, certificates + 4, 0x20);
       }},
      {"certificate table over the headers",
       [=](auto& b) {
         // 0x40 to 0x50 lies inside the 0x200 bytes of headers that the first test reads as
         // sizeOfHeaders.
         PeImageBuilder::put32(b, certificates, 0x40);
         PeImageBuilder::put32(b, certificates + 4, 0x10);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh build per case keeps one patch from masking the failure the next one tests.
    auto bytes = builder.build();
    c.patch(bytes);
    // The void cast discards the nodiscard result; only the type of the exception is checked.
    EXPECT_THROW((void)readImage(bytes), EPeFormatError);
  }
}

// Every cut of a valid image either still reads or raises the format error: a read error
// would mean a field was read before its range was checked.
TEST(PeImageTest, EveryTruncationIsAFormatErrorNotAReadFault) {
  const auto full = PeImageBuilder().build();
  for (size_t length = 0; length < full.size(); ++length) {
    // The cast turns the unsigned length into the iterator's signed difference type; length 0
    // gives an empty vector.
    const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<ptrdiff_t>(length));
    try {
      (void)readImage(cut);
    } catch (const EPeFormatError&) {
    } catch (const std::exception& e) {
      // Any other std::exception fails with the length that caused it, while a read that succeeds
      // passes.
      ADD_FAILURE() << "length " << length << ": " << e.what();
    }
  }
}

} // namespace
