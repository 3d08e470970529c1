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

constexpr uint32_t kEscape32 = 0xFFFFFFFF;

std::string zip64Block(const FixtureEntry& e, uint64_t offset) {
  std::string data;
  if (e.zip64Unpacked) {
    putU64(data, e.data.size());
  }
  if (e.zip64Packed) {
    putU64(data, e.data.size());
  }
  if (e.zip64Offset) {
    putU64(data, offset);
  }
  return data.empty() ? std::string{} : extraBlock(0x0001, data);
}

std::string localHeader(const FixtureEntry& e) {
  std::string h;
  putU32(h, 0x04034B50);
  putU16(h, e.version);
  putU16(h, e.flags);
  putU16(h, e.method);
  putU16(h, e.dosTime);
  putU16(h, e.dosDate);
  const bool late = e.dataDescriptor;
  putU32(h, late ? 0 : fixtureCrc32(e.data));
  putU32(h, late ? 0 : static_cast<uint32_t>(e.data.size()));
  putU32(h, late ? 0 : static_cast<uint32_t>(e.data.size()));
  putU16(h, static_cast<uint16_t>(e.name.size()));
  putU16(h, static_cast<uint16_t>(e.localExtra.size()));
  h += e.name;
  h += e.localExtra;
  h += e.data;
  if (late) {
    putU32(h, 0x08074B50);
    putU32(h, fixtureCrc32(e.data));
    putU32(h, static_cast<uint32_t>(e.data.size()));
    putU32(h, static_cast<uint32_t>(e.data.size()));
  }
  return h;
}

std::string centralHeader(const FixtureEntry& e, uint64_t offset) {
  const std::string extra = zip64Block(e, offset) + e.centralExtra;
  std::string h;
  putU32(h, 0x02014B50);
  putU16(h, e.version);
  putU16(h, e.version);
  putU16(h, e.flags);
  putU16(h, e.method);
  putU16(h, e.dosTime);
  putU16(h, e.dosDate);
  putU32(h, fixtureCrc32(e.data));
  putU32(h, e.zip64Packed ? kEscape32 : static_cast<uint32_t>(e.data.size()));
  putU32(h, e.zip64Unpacked ? kEscape32 : static_cast<uint32_t>(e.data.size()));
  putU16(h, static_cast<uint16_t>(e.name.size()));
  putU16(h, static_cast<uint16_t>(extra.size()));
  putU16(h, static_cast<uint16_t>(e.comment.size()));
  putU16(h, 0);
  putU16(h, 0);
  putU32(h, e.externalAttributes);
  putU32(h, e.zip64Offset ? kEscape32 : static_cast<uint32_t>(offset));
  h += e.name;
  h += extra;
  h += e.comment;
  return h;
}

} // namespace

std::string buildZip(const std::vector<FixtureEntry>& entries, const FixtureLayout& layout) {
  std::string out = layout.prefix;
  const uint64_t base = layout.offsetsCountPrefix ? 0 : layout.prefix.size();
  std::vector<uint64_t> offsets;
  for (const FixtureEntry& e : entries) {
    offsets.push_back(out.size() - base);
    out += localHeader(e);
  }
  const uint64_t directoryOffset = out.size() - base;
  std::string directory;
  for (size_t i = 0; i < entries.size(); ++i) {
    directory += centralHeader(entries[i], offsets[i]);
  }
  out += directory;
  const uint16_t total =
      layout.totalEntries.value_or(static_cast<uint16_t>(std::min<size_t>(entries.size(), 0xFFFF)));
  if (layout.zip64Records) {
    const uint64_t recordOffset = out.size() - base;
    std::string record;
    if (layout.zip64EndRecordMissing) {
      record.assign(56, '\0');
    } else {
      putU32(record, 0x06064B50);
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
    out += record;
    putU32(out, 0x07064B50);
    putU32(out, 0);
    putU64(out, recordOffset);
    putU32(out, 1);
  }
  putU32(out, 0x06054B50);
  putU16(out, layout.diskNumber);
  putU16(out, layout.diskNumber);
  putU16(out, layout.zip64Records ? 0xFFFF : total);
  putU16(out, layout.zip64Records ? 0xFFFF : total);
  putU32(out, layout.zip64Records ? kEscape32 : static_cast<uint32_t>(directory.size()));
  putU32(out, layout.zip64Records ? kEscape32 : static_cast<uint32_t>(directoryOffset));
  putU16(out, static_cast<uint16_t>(layout.comment.size()));
  out += layout.comment;
  out += layout.trailing;
  return out;
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vakdune-zip-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a scratch folder");
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::file(std::string_view name) const {
  return (path_ / name).string();
}

std::string ScratchFolder::write(std::string_view name, std::string_view bytes) const {
  std::string target = file(name);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + target);
  }
  return target;
}

std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

CommandResult runCommand(const std::string& command) {
  CommandResult result;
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
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string shellQuote(std::string_view text) {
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
  const std::string path = folder.write("fixture.py", script);
  return runCommand("cd " + shellQuote(folder.path().string()) + " && /usr/bin/python3 " +
                    shellQuote(path));
}

} // namespace vakdune::test
