/*
 * Gives a test its own scratch folder, created by mkdtemp under the system temporary folder and
 * removed recursively when the object is destroyed; copying is deleted so no two objects remove
 * the same folder.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh folder below the system's temporary folder, removed with everything in it.
class AppTempFolder {
public:
  AppTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vakdune-app-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside pattern's buffer, so pattern becomes the path; if it
    // fails, path_ is left empty.
    path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  AppTempFolder(const AppTempFolder&) = delete;
  AppTempFolder& operator=(const AppTempFolder&) = delete;
  ~AppTempFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; any failure to remove is
    // ignored.
    std::filesystem::remove_all(path_, ignored);
  }
  [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }
  [[nodiscard]] const std::string& path() const { return path_; }

private:
  std::string path_;
};
