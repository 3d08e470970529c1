// Arbitrary bytes as the update descriptor: its reader, the checks of its values and of
// its [Signed] section, the version comparison, and the signing mirror's copy of it must
// hold what the program relies on, never crash, and the copy must carry exactly the
// mirror's [Signed] values, whatever [Signed] sections the vendor's bytes held.
#include "app/descriptor/SignedSection.h"
#include "app/descriptor/UpdateDescriptor.h"
#include "app/descriptor/Versions.h"
#include "app/mirror/SignedDescriptorCopy.h"
#include "platform/IniFile.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace vakdune::app;

void requireValid(const UpdateInfo& info) {
  // A descriptor the checks accept has printable versions and a folder without a user part.
  if (RefusedDescriptorKey(info).empty() &&
      (!isPrintableText(info.DatVersionValue) || !isPrintableText(info.EngineVersionValue) ||
       info.ZipPath.find('@') != std::string::npos)) {
    std::abort();
  }
  // A complete section gives what the files are held to.
  if (RefusedSignedKey(info).empty()) {
    if ((!info.ZipName.empty() && !ExpectedFileOf(info, Choice::Zip)) ||
        (!info.PackageName.empty() && !ExpectedFileOf(info, Choice::Package)) ||
        !ParseUtcTime(info.Signed.Expires)) {
      std::abort();
    }
  }
  if (const auto moment = ParseUtcTime(info.Signed.Expires)) {
    if (UtcTimeText(*moment) != info.Signed.Expires) {
      std::abort(); // one form only, read and written alike
    }
  }
  // The comparison is an order: a version equals itself, and swapping the sides swaps
  // the answer.
  const auto forth = compareVersions(info.DatVersionValue, info.EngineVersionValue);
  const auto back = compareVersions(info.EngineVersionValue, info.DatVersionValue);
  if (forth.has_value() != back.has_value() || (forth && std::is_lt(*forth) != std::is_gt(*back))) {
    std::abort();
  }
  const auto self = compareVersions(info.DatVersionValue, info.DatVersionValue);
  if (forth && (!self || !std::is_eq(*self))) {
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const UpdateInfo info = ReadUpdateInfo(vakdune::IniFile::parse(bytes));
  requireValid(info);

  SignedValues mirror;
  mirror.ZipSHA256 = std::string(64, 'a');
  mirror.ZipSize = "12345";
  mirror.PackageSHA256 = std::string(64, 'b');
  mirror.PackageSize = "678";
  mirror.Expires = "2099-01-01T00:00:00Z";
  const std::string copy = descriptorWithSignedSection(bytes, mirror);
  const UpdateInfo copied = ReadUpdateInfo(vakdune::IniFile::parse(copy));
  const SignedValues& read = copied.Signed;
  if (read.ZipSHA256 != mirror.ZipSHA256 || read.ZipSize != mirror.ZipSize ||
      read.PackageSHA256 != mirror.PackageSHA256 || read.PackageSize != mirror.PackageSize ||
      read.Expires != mirror.Expires) {
    std::abort();
  }
  // The vendor's own values stay as they were.
  if (copied.ZipName != info.ZipName || copied.DatVersionValue != info.DatVersionValue) {
    std::abort();
  }
  return 0;
}
