#include "platform/IniFile.h"

#include "platform/CodePage.h"

#include <fstream>
#include <iterator>

namespace vakdune {

namespace {

std::string_view trim(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

std::u16string foldedName(std::string_view bytes) {
  return codepage::toLower(codepage::cp936ToUtf16(trim(bytes)));
}

// One pair of matching quotes around a value is not part of it, as Windows reads it.
std::string_view unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Cuts to the byte limit without leaving half of a double-byte character behind.
std::string_view cutValue(std::string_view value) {
  if (value.size() <= IniFile::kMaxValueBytes) {
    return value;
  }
  size_t end = 0;
  while (end < IniFile::kMaxValueBytes) {
    const auto lead = static_cast<unsigned char>(value[end]);
    const size_t width = (lead >= 0x81 && lead <= 0xFE) ? 2 : 1;
    if (end + width > IniFile::kMaxValueBytes) {
      break;
    }
    end += width;
  }
  return value.substr(0, end);
}

} // namespace

IniFile IniFile::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return {};
  }
  std::string bytes;
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return {}; // opened but not readable, such as a folder
  }
  return parse(bytes);
}

IniFile IniFile::parse(std::string_view bytes) {
  IniFile ini;
  while (!bytes.empty()) {
    const size_t eol = bytes.find('\n');
    std::string_view line = trim(bytes.substr(0, eol));
    bytes.remove_prefix(eol == std::string_view::npos ? bytes.size() : eol + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') {
      continue;
    }
    if (line.front() == '[') {
      const size_t close = line.find(']');
      const size_t nameLength = close == std::string_view::npos ? close : close - 1;
      ini.sections_.push_back({foldedName(line.substr(1, nameLength)), {}});
      continue;
    }
    const size_t equals = line.find('=');
    if (ini.sections_.empty() || equals == std::string_view::npos) {
      continue;
    }
    ini.sections_.back().entries.push_back(
        {foldedName(line.substr(0, equals)),
         std::string(cutValue(unquote(trim(line.substr(equals + 1)))))});
  }
  return ini;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  const std::u16string wantedSection = codepage::toLower(codepage::utf8ToUtf16(section));
  const std::u16string wantedKey = codepage::toLower(codepage::utf8ToUtf16(key));
  // Only the first section of a name counts, and in it the first key of a name.
  for (const Section& section : sections_) {
    if (section.name != wantedSection) {
      continue;
    }
    for (const Entry& entry : section.entries) {
      if (entry.key == wantedKey) {
        return codepage::cp936ToUtf8(entry.rawValue);
      }
    }
    break;
  }
  return std::string(defaultValue);
}

} // namespace vakdune
