// Opens arbitrary bytes as an archive from memory and lists every entry. Any input must
// give an opened directory or an archive error; anything else is a finding.
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/Stream.h"
#include "zip/ZipArchiver.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vakdune::zip::TZipArchiver archiver;
  archiver.Name = "Archiver";
  archiver.FileName = u"fuzz.zip";
  try {
    archiver.OpenForReading(std::make_unique<vakdune::MemoryStream>(
        std::string_view(reinterpret_cast<const char*>(data), size)));
  } catch (const vakdune::Exception&) {
    return 0;
  }
  uint64_t total = 0;
  for (size_t i = 0; i < archiver.EntryCount(); ++i) {
    const auto& item = archiver.Entry(static_cast<int64_t>(i));
    total += item.packedSize() + item.unpackedSize() + item.localHeaderOffset() + item.Header.Crc32;
    total += vakdune::codepage::utf16ToUtf8(item.EntryName).size();
    total += static_cast<uint64_t>(archiver.IndexOfName(item.EntryName));
  }
  total += archiver.PrefixSize() + archiver.DirectoryStart();
  // Keeps the reads above from being optimised away.
  volatile uint64_t sink = total;
  (void)sink;
  return 0;
}
