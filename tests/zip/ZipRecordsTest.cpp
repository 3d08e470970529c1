/*
 * Tests the parsing of ZIP records from little-endian bytes: the end record, a central header that
 * goes through its own bytes and back, extra fields split into blocks, the Zip64 block, the
 * Unicode name block, name decoding and DOS dates. Cut or lying sizes are expected to be clipped
 * to the bytes present, never read past. A Zip64 block holds values only for the central fields
 * set to the escape values, in a fixed order. Names are decoded as UTF-8 when flag bit 11 is set
 * and through code page 936 otherwise, stopping at a 0 byte.
 */
#include "zip/ZipRecords.h"

#include "support/ZipFixtures.h"

#include <gtest/gtest.h>

namespace vakdune::zip {
namespace {

using test::putU16;
using test::putU32;
using test::putU64;

// Views the string's bytes without copying, so the string must outlive the span.
ByteSpan bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

TEST(ZipRecordsTest, ReadsLittleEndianFields) {
  std::string raw;
  // A distinct value in each field would show any two fields read in swapped order.
  putU32(raw, kEndSignature);
  putU16(raw, 1);
  putU16(raw, 2);
  putU16(raw, 3);
  putU16(raw, 0xFFFF);
  putU32(raw, 0x12345678);
  putU32(raw, 0x9ABCDEF0);
  putU16(raw, 7);
  const EndRecord end = EndRecord::parse(bytesOf(raw));
  EXPECT_EQ(end.Signature, kEndSignature);
  EXPECT_EQ(end.DiskNumber, 1);
  EXPECT_EQ(end.DirectoryDisk, 2);
  EXPECT_EQ(end.EntriesOnDisk, 3);
  EXPECT_EQ(end.TotalEntries, 0xFFFF);
  EXPECT_EQ(end.DirectorySize, 0x12345678U);
  EXPECT_EQ(end.DirectoryOffset, 0x9ABCDEF0U);
  EXPECT_EQ(end.CommentLength, 7);
}

TEST(ZipRecordsTest, CentralHeaderSurvivesTheRoundTripThroughItsBytes) {
  CentralHeader h;
  h.Signature = kCentralSignature;
  h.Flags = 0x0809;
  h.Method = 8;
  h.Crc32 = 0xDEADBEEF;
  h.PackedSize = kEscape32;
  h.NameLength = 5;
  h.ExternalAttributes = 0x81A40020;
  h.LocalHeaderOffset = 1234;
  // The escape value kEscape32 comes back unchanged; parsing the header alone does not replace it
  // with a Zip64 value.
  const CentralHeader back = CentralHeader::parse(h.toBytes());
  EXPECT_EQ(back.Flags, h.Flags);
  EXPECT_EQ(back.Crc32, h.Crc32);
  EXPECT_EQ(back.PackedSize, kEscape32);
  EXPECT_EQ(back.ExternalAttributes, h.ExternalAttributes);
  EXPECT_EQ(back.LocalHeaderOffset, 1234U);
}

struct SplitCase {
  const char* what;
  std::string field;
  std::vector<std::pair<uint16_t, size_t>> blocks; // id, kept size
};

TEST(ZipRecordsTest, SplitsExtraFieldsWithoutReadingPastThem) {
  const std::string ut = test::extraBlock(0x5455, "12345");
  std::string longDeclared;
  putU16(longDeclared, 0x000A);
  // The block claims 100 bytes but holds 3, so 3 are kept.
  putU16(longDeclared, 100); // says 100, holds 3
  longDeclared += "abc";
  const std::vector<SplitCase> cases = {
      {"empty", "", {}},
      {"two blocks", ut + test::extraBlock(0x7875, "xy"), {{0x5455, 5}, {0x7875, 2}}},
      {"size beyond the field is cut", longDeclared, {{0x000A, 3}}},
      {"cut block header is dropped", ut + std::string("\x01\x00\x08", 3), {{0x5455, 5}}},
      {"zero-size block", test::extraBlock(0x0001, ""), {{0x0001, 0}}},
  };
  for (const SplitCase& c : cases) {
    const auto blocks = splitExtraField(bytesOf(c.field));
    ASSERT_EQ(blocks.size(), c.blocks.size()) << c.what;
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].BlockId, c.blocks[i].first) << c.what;
      EXPECT_EQ(blocks[i].BlockSize, c.blocks[i].second) << c.what;
      EXPECT_EQ(blocks[i].BlockData.size(), c.blocks[i].second) << c.what;
    }
  }
}

struct Zip64Case {
  const char* what;
  bool unpacked, packed, offset, disk;
  std::string data;
  Zip64Extra expected;
};

TEST(ZipRecordsTest, Zip64BlockHoldsOnlyTheEscapedFields) {
  std::string three;
  putU64(three, 111);
  putU64(three, 222);
  putU64(three, 333);
  putU16(three, 7);
  std::string one;
  putU64(one, 0x123456789AULL);
  // A value goes to the first escaped field, so the single value in "one" becomes the packed size
  // in one case and the offset in the other.
  const std::vector<Zip64Case> cases = {
      {"packed size only", false, true, false, false, one, {true, 0, 0x123456789AULL, 0, 0}},
      {"offset only", false, false, true, false, one, {true, 0, 0, 0x123456789AULL, 0}},
      {"all in order", true, true, true, true, three, {true, 111, 222, 333, 7}},
      {"no escapes read nothing", false, false, false, false, three, {true, 0, 0, 0, 0}},
      // A value the block ends inside keeps the bytes that are there; the next is not read.
      {"cut value", true, true, false, false, three.substr(0, 11), {true, 111, 0x0000DE, 0, 0}},
      {"empty block", true, true, true, true, "", {true, 0, 0, 0, 0}},
  };
  for (const Zip64Case& c : cases) {
    CentralHeader h;
    // Any value other than the escape value, such as 5, means the field has no Zip64 value.
    h.UnpackedSize = c.unpacked ? kEscape32 : 5;
    h.PackedSize = c.packed ? kEscape32 : 5;
    h.LocalHeaderOffset = c.offset ? kEscape32 : 5;
    h.DiskStart = c.disk ? kEscape16 : 0;
    const Zip64Extra got = readZip64Extra(bytesOf(c.data), h);
    EXPECT_EQ(got.UnpackedSize, c.expected.UnpackedSize) << c.what;
    EXPECT_EQ(got.PackedSize, c.expected.PackedSize) << c.what;
    EXPECT_EQ(got.LocalHeaderOffset, c.expected.LocalHeaderOffset) << c.what;
    EXPECT_EQ(got.DiskStart, c.expected.DiskStart) << c.what;
  }
}

// Signature, then count, then each UTF-16 unit as two little-endian bytes.
std::string unicodeBlockData(uint32_t signature, uint32_t count, std::u16string_view units) {
  std::string data;
  putU32(data, signature);
  putU32(data, count);
  for (const char16_t c : units) {
    putU16(data, c);
  }
  return data;
}

TEST(ZipRecordsTest, UnicodeNameBlock) {
  EXPECT_EQ(readUnicodeNameBlock(bytesOf(unicodeBlockData(kUnicodeNameSignature, 3, u"病毒库"))),
            u"病毒库");
  // A count beyond the data gives the characters the block holds.
  EXPECT_EQ(
      readUnicodeNameBlock(bytesOf(unicodeBlockData(kUnicodeNameSignature, 0xFFFFFFF, u"ab"))),
      u"ab");
  // A wrong signature gives nothing, and so do the 3 bytes of "NUC", which are shorter than the
  // signature and count.
  EXPECT_FALSE(readUnicodeNameBlock(bytesOf(unicodeBlockData(0x12345678, 2, u"ab"))));
  EXPECT_FALSE(readUnicodeNameBlock(bytesOf(std::string("NUC"))));
}

struct NameCase {
  const char* what;
  std::string bytes;
  uint16_t flags;
  std::u16string expected;
};

TEST(ZipRecordsTest, DecodesNames) {
  const std::vector<NameCase> cases = {
      {"ascii", "dir/a.txt", 0, u"dir/a.txt"},
      {"cut at a 0 byte", std::string("abc\0def", 7), 0, u"abc"},
      {"leading 0 byte", std::string("\0x", 2), 0, u""},
      {"code page 936", "\xB2\xA1\xB6\xBE.dat", 0, u"病毒.dat"},
      {"utf-8 with bit 11", "\xE7\x97\x85\xE6\xAF\x92.dat", kFlagUtf8Name, u"病毒.dat"},
      {"utf-8 bytes without bit 11 read as 936", "\xC3\xA9", 0, u"茅"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(decodeEntryName(bytesOf(c.bytes), c.flags, true), c.expected) << c.what;
  }
}

TEST(ZipRecordsTest, DosDateAndTime) {
  // 2025-01-01 12:34:56
  const auto date = static_cast<uint16_t>((45 << 9) | (1 << 5) | 1);
  // The hour is in bits 11 and up and the minute in bits 5 to 10; seconds are stored halved, so 28
  // gives 56.
  const auto time = static_cast<uint16_t>((12 << 11) | (34 << 5) | 28);
  const DosDateTime t = decodeDosDateTime(date, time);
  EXPECT_EQ(t.Year, 2025);
  EXPECT_EQ(t.Month, 1);
  EXPECT_EQ(t.Day, 1);
  EXPECT_EQ(t.Hour, 12);
  EXPECT_EQ(t.Minute, 34);
  EXPECT_EQ(t.Second, 56);
  // The date goes in the high 16 bits and the time in the low 16 bits.
  EXPECT_EQ(combineDosDateTime(date, time), (uint32_t{date} << 16) | time);
}

} // namespace
} // namespace vakdune::zip
