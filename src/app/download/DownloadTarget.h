#pragma once

#include "platform/FileStream.h"

#include <string>

namespace vakdune::app {

// The local file of a download, held exclusively while the download runs: an existing
// file is opened with its content kept and the position at byte 0, a missing one is
// created empty. Raises the file errors ("Cannot open file …", "Cannot create file …").
[[nodiscard]] FileStream OpenDownloadTarget(const std::string& localName);

} // namespace vakdune::app
