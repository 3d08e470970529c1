#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vakdune::test {

// A fresh folder under the system's temporary folder, removed with its content when the
// object goes (also what a test made read-only).
class TempFolder {
public:
  explicit TempFolder(std::string_view tag = "test");
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  [[nodiscard]] std::filesystem::path operator/(std::string_view name) const {
    return path_ / name;
  }
  [[nodiscard]] std::string file(std::string_view name) const;

  // Writes (replacing) a whole file of the folder and returns its path; reads one.
  std::string write(std::string_view name, std::string_view bytes) const;
  [[nodiscard]] std::string read(std::string_view name) const;

private:
  std::filesystem::path path_;
};

// Reads and writes (replacing) a whole file; raise when that fails.
[[nodiscard]] std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view bytes);

// n bytes of a pattern that shows shifted or repeated blocks (byte i is i mod 251).
[[nodiscard]] std::string patternBytes(size_t n, size_t offset = 0);

} // namespace vakdune::test
