/*
 * Owns a uniquely named folder under the system temporary folder. Its members resolve bare names
 * inside it. The destructor gives the owner back full rights on every item before removing the
 * tree, and it ignores each error. The free functions read and write whole files and raise on
 * failure; patternBytes makes recognisable test data.
 */
#include "support/TempFolder.h"

#include "platform/FileSystem.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vakdune::test {

TempFolder::TempFolder(std::string_view tag) {
  // With tag "squid" this is e.g. "/tmp/vakdune-squid-XXXXXX"; mkdtemp replaces the six X in the
  // buffer itself, so `pattern` then holds the created name.
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("vakdune-" + std::string(tag) + "-XXXXXX"))
          .string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder");
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  namespace stdfs = std::filesystem;
  // Errors are collected and ignored so the destructor never throws.
  std::error_code ignored;
  // A test may have taken the owner's rights away to provoke a failure.
  stdfs::permissions(path_, stdfs::perms::owner_all, stdfs::perm_options::add, ignored);
  // Rights are added to each item as it is visited, before the iterator descends into it, so a
  // folder made unreadable can still be entered and emptied.
  for (auto it = stdfs::recursive_directory_iterator(path_, ignored);
       it != stdfs::recursive_directory_iterator(); it.increment(ignored)) {
    stdfs::permissions(it->path(), stdfs::perms::owner_all, stdfs::perm_options::add, ignored);
  }
  stdfs::remove_all(path_, ignored);
}

std::string TempFolder::file(std::string_view name) const {
  return (path_ / name).string();
}

std::string TempFolder::write(std::string_view name, std::string_view bytes) const {
  const std::filesystem::path target = path_ / name;
  writeFile(target, bytes);
  return target.string();
}

std::string TempFolder::read(std::string_view name) const {
  return readFile(path_ / name);
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Catches a failed open as well as a failed or short write.
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

std::string readFile(const std::filesystem::path& path) {
  std::optional<std::string> bytes = fs::readWholeFile(path.string());
  if (!bytes) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return std::move(*bytes);
}

std::string patternBytes(size_t n, size_t offset) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    // A modulus of 251 repeats on a period that is not a power of two, so a block moved by a round
    // size shows up. With n 4 and offset 249 the bytes are 249, 250, 0, 1.
    bytes[i] = static_cast<char>((i + offset) % 251);
  }
  return bytes;
}

} // namespace vakdune::test
