// Opens every archive of the shared corpus of other ZIP readers' test files: each must
// open or fail with an archive or file error.
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "support/ZipFixtures.h"
#include "zip/ZFExcept.h"
#include "zip/ZipArchiver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

namespace vakdune::zip {
namespace {

namespace fsys = std::filesystem;

using test::zipCorpusFiles;

TEST(ZipCorpusTest, EveryArchiveOpensOrFailsWithAnArchiveError) {
  size_t opened = 0;
  size_t refused = 0;
  for (const fsys::path& file : zipCorpusFiles()) {
    TZipArchiver archiver;
    archiver.Name = "Archiver";
    archiver.FileName = codepage::utf8ToUtf16(file.string());
    try {
      archiver.OpenForReading(32);
    } catch (const vakdune::Exception& e) {
      // EZFException, or the file error of a file the system refuses.
      ++refused;
      EXPECT_FALSE(archiver.IsOpen()) << file;
      continue;
    } catch (const std::exception& e) {
      ADD_FAILURE() << file << ": " << e.what();
      continue;
    }
    ++opened;
    for (size_t i = 0; i < archiver.EntryCount(); ++i) {
      const TDirItem& item = archiver.Entry(static_cast<int64_t>(i));
      (void)codepage::utf16ToUtf8(item.EntryName);
      EXPECT_EQ(archiver.IndexOfName(item.EntryName) >= static_cast<int32_t>(i), true) << file;
    }
  }
  EXPECT_GT(opened, 300U);
  std::cout << "corpus: " << opened << " opened, " << refused << " refused\n";
}

} // namespace
} // namespace vakdune::zip
