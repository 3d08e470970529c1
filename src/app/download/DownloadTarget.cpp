/*
 * Opens an existing file in place or creates a missing one, read-write and unshared, so a kept
 * part can be resumed.
 */
#include "app/download/DownloadTarget.h"

#include "platform/FileSystem.h"

namespace vakdune::app {

FileStream OpenDownloadTarget(const std::string& localName) {
  const FileStream::Mode mode =
      fs::fileExists(localName) ? FileStream::Mode::OpenExisting : FileStream::Mode::Create;
  return {localName, mode, FileAccess::ReadWrite, FileShare::None};
}

} // namespace vakdune::app
