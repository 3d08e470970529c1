#include "zip/OutputFile.h"

#include "platform/Exception.h"
#include "platform/FileSystem.h"

#include <cerrno>

namespace vakdune::zip {

OutputFile::OutputFile(const fs::Folder& folder, std::string name, const std::string& displayPath,
                       uint32_t dosDateTime, bool flushOnClose,
                       const std::optional<fs::NameStatus>& existing)
    : folder_(folder), name_(std::move(name)), dosDateTime_(dosDateTime),
      flushOnClose_(flushOnClose) {
  if (!existing && folder_.createNewFile(name_, displayPath, stream_)) {
    return;
  }
  // A file another opener holds is not replaced behind its back, as it could not be
  // deleted where its lock is binding.
  if (existing && existing->kind == fs::NameStatus::Kind::File &&
      folder_.holdExclusively(name_, replaced_) == fs::Folder::Hold::InUse) {
    throw EFCreateError(fs::fullPath(displayPath), systemErrorText(EWOULDBLOCK));
  }
  folder_.createUniqueFile(temporaryName_, displayPath, stream_);
}

OutputFile::~OutputFile() {
  if (!committed_) {
    stream_.reset();
    // A file that cannot be removed is left; nothing more can be done here.
    (void)folder_.remove(temporaryName_.empty() ? name_ : temporaryName_);
  }
}

bool OutputFile::commit(std::optional<uint32_t> attributes) {
  // A time or attributes that cannot be set are ignored.
  fs::setLastWriteDosTime(stream_->handle(), dosDateTime_);
  // A new file is writable already; only the read-only bit changes it.
  if (attributes && (*attributes & fs::kAttrReadOnly) != 0) {
    fs::setDosAttributes(stream_->handle(), *attributes);
  }
  if (flushOnClose_) {
    stream_->flush();
  }
  // A flush of the written data that failed in the background means the data may be lost.
  if (!stream_->finishWriteBehind()) {
    return false;
  }
  stream_.reset();
  committed_ = temporaryName_.empty() || folder_.replace(temporaryName_, name_);
  replaced_.reset();
  return committed_;
}

} // namespace vakdune::zip
