#include "zip/OutputFile.h"

#include "platform/FileSystem.h"

namespace vakdune::zip {

OutputFile::OutputFile(std::string path, uint32_t dosDateTime, bool flushOnClose)
    : path_(std::move(path)), dosDateTime_(dosDateTime), flushOnClose_(flushOnClose) {
  stream_.emplace(path_, FileStream::Mode::Create, FileAccess::ReadWrite, FileShare::None);
}

OutputFile::~OutputFile() {
  close();
  if (!kept_) {
    fs::deleteFile(path_);
  }
}

void OutputFile::keep(std::optional<uint32_t> attributes) {
  close();
  kept_ = true;
  if (attributes) {
    fs::setDosAttributes(path_, *attributes);
  }
}

void OutputFile::close() {
  if (!stream_) {
    return;
  }
  // A time that cannot be set is ignored, like attributes that cannot be.
  fs::setLastWriteDosTime(path_, dosDateTime_);
  if (flushOnClose_) {
    stream_->flush();
  }
  stream_.reset();
}

} // namespace vakdune::zip
