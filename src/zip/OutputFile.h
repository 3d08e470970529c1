#pragma once

#include "platform/FileStream.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vakdune::zip {

// The file one entry is decoded into, created new (an existing file is truncated), read
// and write, not shared. However the entry's extraction ends, the file gets the entry's
// time, is flushed when asked and closed; unless it was kept, it is then deleted, so a
// failed, cancelled or declined entry leaves nothing half-written behind.
class OutputFile {
public:
  // Raises the file stream's error when the system refuses the file.
  OutputFile(std::string path, uint32_t dosDateTime, bool flushOnClose);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&&) = delete;
  OutputFile& operator=(OutputFile&&) = delete;

  [[nodiscard]] FileStream& stream() noexcept { return *stream_; }

  // Closes the file and keeps it, with the given attributes when there are any (whether
  // they could be set is not asked).
  void keep(std::optional<uint32_t> attributes);

private:
  void close();

  std::string path_;
  uint32_t dosDateTime_;
  bool flushOnClose_;
  std::optional<FileStream> stream_;
  bool kept_ = false;
};

} // namespace vakdune::zip
