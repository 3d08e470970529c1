// Arbitrary bytes as the side file of a partial download, read as the next resume reads
// it: whatever the file holds, the reader gives a record or none.
#include "app/download/ResumeRecord.h"
#include "platform/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vakdune;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<app::ResumeRecord> record = app::ReadResumeRecord(IniFile::parse(bytes));
  if (record) {
    (void)app::IfRangeValue(*record);
    (void)app::AddressWithoutCredentials(record->address);
  }
  return 0;
}
