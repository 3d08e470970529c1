#pragma once

#include "platform/FileStream.h"
#include "platform/Folder.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vakdune::zip {

// The file one entry is decoded into, read and write. Where a file (or a link) already has
// the entry's name, the new file gets a name of its own in the same folder and only
// `commit` moves it over the old one, in one step, so a failed, cancelled or declined entry
// leaves the old file untouched. A free name is taken directly, created exclusively. In
// both cases a file that is not committed is removed: nothing half-written stays behind.
class OutputFile {
public:
  // name: the entry's file name inside `folder`; displayPath: its full path for errors.
  // existing: what is at the name now, if anything; a regular file there is locked against
  // other openers for the time of the entry. Raises the file stream's error when the
  // system refuses the new file or another opener holds the old one.
  OutputFile(const fs::Folder& folder, std::string name, const std::string& displayPath,
             uint32_t dosDateTime, bool flushOnClose,
             const std::optional<fs::NameStatus>& existing);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&&) = delete;
  OutputFile& operator=(OutputFile&&) = delete;

  [[nodiscard]] FileStream& stream() noexcept { return *stream_; }

  // Gives the file the entry's time and the given attributes (whether they could be set
  // is not asked), closes it and moves it over the entry's name. False when the move is
  // refused; the new file is then removed.
  [[nodiscard]] bool commit(std::optional<uint32_t> attributes);

private:
  const fs::Folder& folder_;
  std::string name_;
  std::string temporaryName_; // empty when the file was made under its own name
  uint32_t dosDateTime_;
  bool flushOnClose_;
  std::optional<FileStream> replaced_;
  std::optional<FileStream> stream_;
  bool committed_ = false;
};

} // namespace vakdune::zip
