// Extracts arbitrary bytes, opened as an archive from memory, into a temporary folder.
// Any input must extract or fail with one of the program's errors, and no file may
// appear outside the base folder: it sits three levels below the fuzzer's own folder,
// and every level above it must hold nothing but the next level.
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/Stream.h"
#include "zip/ZipArchiver.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace {

namespace stdfs = std::filesystem;

class Sandbox {
public:
  Sandbox() {
    std::string pattern = (stdfs::temp_directory_path() / "vakdune-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    root_ = pattern;
    base_ = root_ / "a" / "b" / "base";
  }
  ~Sandbox() {
    std::error_code ignored;
    stdfs::remove_all(root_, ignored);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  [[nodiscard]] const stdfs::path& base() const noexcept { return base_; }

  // Every level above the base folder holds only the next level.
  void checkNothingOutside() const {
    for (stdfs::path level = base_; level != root_; level = level.parent_path()) {
      for (const auto& item : stdfs::directory_iterator(level.parent_path())) {
        if (item.path().filename() != level.filename()) {
          std::fprintf(stderr, "written outside the base folder: %s\n", item.path().c_str());
          std::abort();
        }
      }
    }
  }

  void clear() const {
    std::error_code ignored;
    stdfs::remove_all(root_ / "a", ignored);
    stdfs::create_directories(base_.parent_path());
  }

private:
  stdfs::path root_;
  stdfs::path base_;
};

Sandbox& sandbox() {
  static Sandbox instance;
  return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sandbox& box = sandbox();
  box.clear();
  vakdune::zip::TZipArchiver archiver;
  archiver.Name = "Archiver";
  archiver.FileName = u"fuzz.zip";
  archiver.BaseDir = vakdune::codepage::utf8ToUtf16(box.base().string());
  archiver.FileMasks = {u"*.*"};
  archiver.Password = "fuzz";
  archiver.OnProcessFileFailure = [](vakdune::zip::TZFBaseArchiver&, const std::u16string&,
                                     vakdune::zip::TZFProcessOperation, int32_t, int32_t,
                                     const std::u16string&, vakdune::zip::TZFAction& action) {
    action = vakdune::zip::fxaIgnore;
  };
  archiver.OnPassword = [](vakdune::zip::TZFBaseArchiver&, const std::u16string&, std::string&,
                           bool& skip) { skip = true; };
  try {
    archiver.OpenForReading(std::make_unique<vakdune::MemoryStream>(
        std::string_view(reinterpret_cast<const char*>(data), size)));
    archiver.ExtractByMasks();
  } catch (const vakdune::Exception&) {
    // an archive error, or a local header beyond the end of the data
  }
  box.checkNothingOutside();
  return 0;
}
