// One installation of a zip into an engine folder, for bench/install.sh:
//   install_bench direct|staged ZIP ENGINE_FOLDER
// direct: every entry extracted straight into the engine folder; staged: extracted into
// the staging folder in its job folder and switched in (flushed, journalled, with
// backups). The zip is kept either way.
#include "app/install/StagedSwitch.h"
#include "platform/CodePage.h"
#include "zip/ZipArchiver.h"

#include <cstring>
#include <iostream>

using namespace vakdune;

namespace {

bool extractInto(const std::string& zipPath, const std::string& folder, uint64_t writeBehind) {
  zip::TZipArchiver archiver;
  archiver.BaseDir = codepage::utf8ToUtf16(folder);
  archiver.FileName = codepage::utf8ToUtf16(zipPath);
  archiver.Options.OverwriteMode = zip::omAlways;
  archiver.FileMasks = {u"*.*"};
  archiver.Options.WriteBehind = writeBehind;
  archiver.OpenForReading(zip::TZFBaseArchiver::kReadSharedMode);
  archiver.ExtractByMasks();
  const bool complete = archiver.LastResult().complete();
  archiver.ReleaseArchive();
  return complete;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "direct") != 0 && std::strcmp(argv[1], "staged") != 0)) {
    std::cerr << "usage: install_bench direct|staged ZIP ENGINE_FOLDER\n";
    return 2;
  }
  try {
    if (std::strcmp(argv[1], "direct") == 0) {
      return extractInto(argv[2], argv[3], 0) ? 0 : 1;
    }
    app::StagedSwitch staged(argv[3]);
    // As the installer extracts into the staging folder.
    if (!extractInto(argv[2], staged.prepare(), app::StagedSwitch::kWriteBehindBytes)) {
      staged.discard();
      return 1;
    }
    staged.commit({"bench", "bench"});
    return 0;
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
