/*
 * Builds ZIP archives byte by byte from FixtureEntry lists. The headers can be told to disagree
 * with the data, use zip64 fields or be placed after a prefix. assemble lays out the local
 * headers, data, descriptors, the central directory, the optional zip64 record and locator, and
 * the end record. It leaves sparse entries as recorded holes, so buildZip fills them with zeros in
 * memory while writeZipFile seeks past them on disk. Helpers also list the shipped corpus and run
 * shell commands and Python scripts.
 */
#include "support/ZipFixtures.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace vakdune::test {

// Little-endian, low byte first: 0x1234 becomes 0x34 0x12.
void putU16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void putU32(std::string& out, uint32_t value) {
  putU16(out, static_cast<uint16_t>(value & 0xFFFF));
  putU16(out, static_cast<uint16_t>(value >> 16));
}

void putU64(std::string& out, uint64_t value) {
  putU32(out, static_cast<uint32_t>(value & 0xFFFFFFFF));
  putU32(out, static_cast<uint32_t>(value >> 32));
}

std::string extraBlock(uint16_t id, std::string_view data) {
  std::string block;
  putU16(block, id);
  putU16(block, static_cast<uint16_t>(data.size()));
  block += data;
  return block;
}

// Bitwise CRC-32 with the reflected polynomial. The mask 0U - (crc & 1) is all ones only when the
// low bit is set, so the polynomial is XORed only then. "123456789" gives 0xCBF43926.
uint32_t fixtureCrc32(std::string_view data) {
  uint32_t crc = 0xFFFFFFFF;
  for (const char c : data) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
    }
  }
  return ~crc;
}

namespace {

// The all-ones value a 32-bit field holds when the real value lives in the zip64 extra block.
constexpr uint32_t kEscape32 = 0xFFFFFFFF;

// What the headers say of an entry's data.
struct DataFacts {
  std::string_view stored;
  uint32_t crc;
  uint64_t packed;
  uint64_t unpacked;
};

DataFacts factsOf(const FixtureEntry& e) {
  // `stored` replaces the bytes written (e.g. deflated data), while the CRC and unpacked size
  // still come from `data` unless overridden.
  const std::string_view stored = e.stored ? std::string_view(*e.stored) : e.data;
  const uint32_t crc = e.crc ? *e.crc : fixtureCrc32(e.data);
  // A sparse entry holds no bytes; both sizes are sparseSize and its zeros are laid out as a hole.
  if (e.sparseSize) {
    return {{}, crc, *e.sparseSize, *e.sparseSize};
  }
  return {stored, crc, stored.size(), e.data.size()};
}

// A size in a 32-bit field: the escape when it does not fit.
uint32_t field32(uint64_t value) {
  // 5 GiB becomes the escape, and so does 0xFFFFFFFF itself.
  return value >= kEscape32 ? kEscape32 : static_cast<uint32_t>(value);
}

std::string zip64Block(const FixtureEntry& e, const DataFacts& facts, uint64_t offset) {
  std::string data;
  // Only the flagged values are written, in the fixed order unpacked, packed, offset, under extra
  // tag 0x0001.
  if (e.zip64Unpacked) {
    putU64(data, facts.unpacked);
  }
  if (e.zip64Packed) {
    putU64(data, facts.packed);
  }
  if (e.zip64Offset) {
    putU64(data, offset);
  }
  return data.empty() ? std::string{} : extraBlock(0x0001, data);
}

// The run of fields both headers share, from the version needed to the extra length.
struct SharedFields {
  uint32_t crc;
  uint32_t packed;
  uint32_t unpacked;
  size_t extraLength;
};

void putSharedFields(std::string& h, const FixtureEntry& e, const SharedFields& f) {
  putU16(h, e.version);
  putU16(h, e.flags);
  putU16(h, e.method);
  putU16(h, e.dosTime);
  putU16(h, e.dosDate);
  putU32(h, f.crc);
  putU32(h, f.packed);
  putU32(h, f.unpacked);
  putU16(h, static_cast<uint16_t>(e.name.size()));
  putU16(h, static_cast<uint16_t>(f.extraLength));
}

// The local header carries only localExtra; the zip64 block goes only into the central header.
std::string localHeader(const FixtureEntry& e, const DataFacts& facts) {
  std::string h;
  putU32(h, 0x04034B50);
  // With a descriptor, the sizes and the CRC-32 come after the data.
  putSharedFields(h, e,
                  e.dataDescriptor ? SharedFields{0, 0, 0, e.localExtra.size()}
                                   : SharedFields{facts.crc, field32(facts.packed),
                                                  field32(facts.unpacked), e.localExtra.size()});
  h += e.name;
  h += e.localExtra;
  return h;
}

std::string dataDescriptor(const DataFacts& facts) {
  std::string d;
  putU32(d, 0x08074B50);
  putU32(d, facts.crc);
  putU32(d, field32(facts.packed));
  putU32(d, field32(facts.unpacked));
  return d;
}

std::string centralHeader(const FixtureEntry& e, const DataFacts& facts, uint64_t offset) {
  // The extra length counts both the zip64 block and the caller's central extra.
  const std::string extra = zip64Block(e, facts, offset) + e.centralExtra;
  std::string h;
  putU32(h, 0x02014B50);
  // Version made by, set equal to the version needed.
  putU16(h, e.version);
  putSharedFields(
      h, e,
      {e.centralCrc.value_or(facts.crc),
       e.zip64Packed ? kEscape32 : e.centralPacked.value_or(field32(facts.packed)),
       e.zip64Unpacked ? kEscape32 : e.centralUnpacked.value_or(field32(facts.unpacked)),
       extra.size()});
  putU16(h, static_cast<uint16_t>(e.comment.size()));
  // Disk number start and internal attributes, both zero.
  putU16(h, 0);
  putU16(h, 0);
  putU32(h, e.externalAttributes);
  // The offset is cut to 32 bits unless the zip64 block or an override supplies it.
  putU32(h, e.zip64Offset ? kEscape32 : e.centralOffset.value_or(static_cast<uint32_t>(offset)));
  h += e.name;
  h += extra;
  h += e.comment;
  return h;
}

// An archive as it is laid out: its bytes, and the runs of zeros of sparse entries that
// are not held in memory, each at a position of the bytes.
struct Assembled {
  std::string bytes;
  std::vector<std::pair<size_t, uint64_t>> holes;
  uint64_t holeBytes = 0;

  // Counts the holes, so offsets after a sparse entry are where they will be on disk.
  [[nodiscard]] uint64_t size() const noexcept { return bytes.size() + holeBytes; }
  void addHole(uint64_t count) {
    // The hole sits at the current end of the held bytes, where its zeros will later go.
    holes.emplace_back(bytes.size(), count);
    holeBytes += count;
  }
};

Assembled assemble(const std::vector<FixtureEntry>& entries, const FixtureLayout& layout) {
  Assembled out;
  out.bytes = layout.prefix;
  // With offsetsCountPrefix, offsets count from the file start. Otherwise they count from after
  // the prefix: a 100-byte prefix puts the first entry at offset 100 or 0.
  const uint64_t base = layout.offsetsCountPrefix ? 0 : layout.prefix.size();
  std::vector<uint64_t> offsets;
  std::vector<DataFacts> facts;
  for (const FixtureEntry& e : entries) {
    offsets.push_back(out.size() - base);
    facts.push_back(factsOf(e));
    out.bytes += localHeader(e, facts.back());
    if (e.sparseSize) {
      out.addHole(*e.sparseSize);
    } else {
      out.bytes += facts.back().stored;
    }
    if (e.dataDescriptor) {
      out.bytes += dataDescriptor(facts.back());
    }
  }
  const uint64_t directoryOffset = out.size() - base;
  std::string directory;
  // The central headers come after every entry because they need all the offsets.
  for (size_t i = 0; i < entries.size(); ++i) {
    directory += centralHeader(entries[i], facts[i], offsets[i]);
  }
  out.bytes += directory;
  // The count is capped at 0xFFFF unless the layout gives one.
  const uint16_t total =
      layout.totalEntries.value_or(static_cast<uint16_t>(std::min<size_t>(entries.size(), 0xFFFF)));
  if (layout.zip64Records) {
    const uint64_t recordOffset = out.size() - base;
    std::string record;
    if (layout.zip64EndRecordMissing) {
      // 56 zero bytes take the record's place, so the locator still points at its position but
      // finds no record.
      record.assign(56, '\0');
    } else {
      putU32(record, 0x06064B50);
      // The size of the rest of the record (56 bytes less 12), followed by version 4.5 made by and
      // needed, and disk numbers 0.
      putU64(record, 44);
      putU16(record, 45);
      putU16(record, 45);
      putU32(record, 0);
      putU32(record, 0);
      putU64(record, entries.size());
      putU64(record, entries.size());
      putU64(record, directory.size());
      putU64(record, directoryOffset);
    }
    out.bytes += record;
    // The locator: disk 0, the record's offset, one disk in total.
    putU32(out.bytes, 0x07064B50);
    putU32(out.bytes, 0);
    putU64(out.bytes, recordOffset);
    putU32(out.bytes, 1);
  }
  putU32(out.bytes, 0x06054B50);
  // The same number for this disk and for the directory's disk.
  putU16(out.bytes, layout.diskNumber);
  putU16(out.bytes, layout.diskNumber);
  // With zip64 records these fields hold escapes, so readers take the counts, size and offset from
  // the record.
  putU16(out.bytes, layout.zip64Records ? 0xFFFF : total);
  putU16(out.bytes, layout.zip64Records ? 0xFFFF : total);
  putU32(out.bytes, layout.zip64Records ? kEscape32 : static_cast<uint32_t>(directory.size()));
  putU32(out.bytes, layout.zip64Records ? kEscape32 : static_cast<uint32_t>(directoryOffset));
  putU16(out.bytes, static_cast<uint16_t>(layout.comment.size()));
  out.bytes += layout.comment;
  // Trailing bytes leave the end record somewhere other than at the very end.
  out.bytes += layout.trailing;
  return out;
}

} // namespace

std::string buildZip(const std::vector<FixtureEntry>& entries, const FixtureLayout& layout) {
  Assembled out = assemble(entries, layout);
  // Later holes first, so that the positions of earlier ones still hold.
  for (auto hole = out.holes.rbegin(); hole != out.holes.rend(); ++hole) {
    // For holes at 30 (10 zeros) and 80 (5 zeros), inserting at 80 first keeps 30 valid, whereas
    // inserting at 30 first would move the bytes meant for 80 to 90.
    out.bytes.insert(hole->first, static_cast<size_t>(hole->second), '\0');
  }
  return out.bytes;
}

void writeZipFile(const std::string& path, const std::vector<FixtureEntry>& entries,
                  const FixtureLayout& layout) {
  // Hole positions are indexes into out.bytes, so `written` tracks how much of the held bytes has
  // gone out.
  const Assembled out = assemble(entries, layout);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  size_t written = 0;
  for (const auto& [at, count] : out.holes) {
    file.write(out.bytes.data() + written, static_cast<std::streamsize>(at - written));
    // Seeking past the end and writing on leaves a hole the file system need not store.
    file.seekp(static_cast<std::streamoff>(count), std::ios::cur);
    written = at;
  }
  // The end record always follows the last hole, so this write carries the file past every skipped
  // region.
  file.write(out.bytes.data() + written, static_cast<std::streamsize>(out.bytes.size() - written));
  if (!file) {
    throw std::runtime_error("cannot write " + path);
  }
}

std::filesystem::path zipCorpusFolder() {
  // VAKDUNE_SOURCE_DIR comes from the build definitions.
  return std::filesystem::path(VAKDUNE_SOURCE_DIR) / "tests" / "data" / "zipcorpus";
}

std::vector<std::filesystem::path> zipCorpusFiles() {
  const std::filesystem::path folder = zipCorpusFolder();
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // A walk error ends the loop quietly; the empty check below then raises.
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (it->is_regular_file() && name != "MANIFEST.txt" && name != "README.txt") {
      files.push_back(it->path());
    }
  }
  // The corpus ships with the source tree: a missing or empty one is a broken checkout,
  // which must fail the tests rather than let them pass over nothing.
  if (files.empty()) {
    throw std::runtime_error("the ZIP corpus is missing: no archives in " + folder.string());
  }
  // Sorted so the order is the same on every file system.
  std::sort(files.begin(), files.end());
  return files;
}

CommandResult runCommand(const std::string& command) {
  CommandResult result;
  // The shell runs the command and only its standard output is captured.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return result;
  }
  std::array<char, 65536> buffer{};
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    result.output.append(buffer.data(), n);
  }
  const int status = ::pclose(pipe);
  // The exit code when the command exited normally; -1 when it ended otherwise, e.g. by a signal.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string shellQuote(std::string_view text) {
  // Single quotes keep everything literal; a quote inside closes, adds an escaped quote and
  // reopens, so it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

CommandResult runPython(const ScratchFolder& folder, std::string_view script) {
  // The script is written as fixture.py and run from inside the folder, so relative paths in it
  // land there.
  const std::string path = folder.write("fixture.py", script);
  return runCommand("cd " + shellQuote(folder.path().string()) + " && /usr/bin/python3 " +
                    shellQuote(path));
}

} // namespace vakdune::test
