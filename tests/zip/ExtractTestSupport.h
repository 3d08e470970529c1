#pragma once

// Fixtures of the extraction tests: entries described by their plain content, compressed
// and encrypted here and laid out by the shared byte-level writer (so that damaged and
// hostile archives can be made on purpose), a temporary folder per test, and runs of the
// standard tools that write and read archives for comparison.

#include "support/ZipFixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace vakdune::ziptest {

namespace stdfs = std::filesystem;

// 2025-01-01 12:00:00 local time as a DOS date and time.
inline constexpr uint16_t kDosDate2025 = ((2025 - 1980) << 9) | (1 << 5) | 1;
inline constexpr uint16_t kDosTimeNoon = 12 << 11;

struct EntrySpec {
  std::string name;
  std::string data;    // the plain content
  uint16_t method = 0; // 0 stored, 8 deflated; any other: data stored as it is
  uint32_t externalAttributes = 0x20;
  uint16_t dosTime = kDosTimeNoon;
  uint16_t dosDate = kDosDate2025;
  uint16_t versionNeeded = 20;
  std::optional<std::string> password = std::nullopt; // traditional encryption
  bool descriptorFlag = false;                        // flag bit 3 (the check byte is the time's)
  std::optional<uint32_t> crc = std::nullopt;         // overrides of the central header's values
  std::optional<uint32_t> uncompressedSize = std::nullopt;
  std::optional<uint32_t> compressedSize = std::nullopt;
  std::optional<uint32_t> localHeaderOffset = std::nullopt;
};

inline uint32_t zlibCrc(const std::string& data) {
  return static_cast<uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline std::string rawDeflate(const std::string& plain) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, plain.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The traditional encryption as a writer applies it, built on zlib's CRC-32 so that it
// shares no code with the reader under test.
class TestEncryptor {
public:
  explicit TestEncryptor(const std::string& password) {
    for (const char c : password) {
      update(static_cast<uint8_t>(c));
    }
  }
  std::string encrypt(const std::string& plain) {
    std::string out;
    for (const char c : plain) {
      const auto p = static_cast<uint8_t>(c);
      const uint16_t t = static_cast<uint16_t>(k2_ | 2);
      out += static_cast<char>(p ^ static_cast<uint8_t>((uint32_t{t} * (t ^ 1u)) >> 8));
      update(p);
    }
    return out;
  }

private:
  static uint32_t crcStep(uint32_t crc, uint8_t b) {
    return ~static_cast<uint32_t>(::crc32(~crc & 0xFFFFFFFFu, &b, 1));
  }
  void update(uint8_t p) {
    k0_ = crcStep(k0_, p);
    k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
    k2_ = crcStep(k2_, static_cast<uint8_t>(k1_ >> 24));
  }
  uint32_t k0_ = 0x12345678, k1_ = 0x23456789, k2_ = 0x34567890;
};

// A single-file archive: local headers with their data, the central directory, the end
// record. Overrides in the specs go into the central headers only.
inline std::string buildZip(const std::vector<EntrySpec>& entries) {
  std::vector<test::FixtureEntry> fixtures;
  for (const EntrySpec& e : entries) {
    test::FixtureEntry f;
    f.name = e.name;
    f.data = e.data;
    f.method = e.method;
    f.version = e.versionNeeded;
    f.dosTime = e.dosTime;
    f.dosDate = e.dosDate;
    f.externalAttributes = e.externalAttributes;
    f.crc = zlibCrc(e.data);
    f.stored = e.method == 8 ? rawDeflate(e.data) : e.data;
    f.flags = e.descriptorFlag ? 0x0008 : 0;
    if (e.password) {
      f.flags |= 0x0001;
      std::string header = "0123456789A";
      header += static_cast<char>(e.descriptorFlag ? (e.dosTime >> 8) : (*f.crc >> 24));
      f.stored = TestEncryptor(*e.password).encrypt(header + *f.stored);
    }
    f.centralCrc = e.crc;
    f.centralPacked = e.compressedSize;
    f.centralUnpacked = e.uncompressedSize;
    f.centralOffset = e.localHeaderOffset;
    fixtures.push_back(std::move(f));
  }
  return test::buildZip(fixtures);
}

inline void writeFile(const stdfs::path& path, const std::string& bytes) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every regular file below a folder, by relative path, with its content.
inline std::map<std::string, std::string> treeOf(const stdfs::path& root) {
  std::map<std::string, std::string> files;
  if (!stdfs::exists(root)) {
    return files;
  }
  for (const auto& item : stdfs::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) {
      files[stdfs::relative(item.path(), root).string()] = test::readFile(item.path());
    }
  }
  return files;
}

inline int run(const std::string& command) {
  return std::system(command.c_str());
}

inline std::string quoted(const stdfs::path& path) {
  return "'" + path.string() + "'";
}

using TempFolder = test::ScratchFolder;
using test::readFile;

} // namespace vakdune::ziptest
