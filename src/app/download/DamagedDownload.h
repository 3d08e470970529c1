#pragma once

#include "app/download/DownloadView.h"

#include <string>

namespace vakdune::app {

// The name a damaged download is set aside under: "<path>.bad".
[[nodiscard]] std::string DamagedDownloadPath(const std::string& path);

// Renames a downloaded file to "<path>.bad" (replacing an older one, never through a link
// planted there) and removes its resume record, so that the next download fetches it
// anew instead of continuing or reusing it. Returns the new name; raises Exception when
// it cannot be renamed.
std::string moveDamagedAside(const std::string& path);

// Sets aside a downloaded file whose content is at fault (an archive that cannot be read
// or fails its checks, a file whose digest differs from the signed one): it is renamed to
// "<path>.bad", replacing an older one, and its resume record goes, so that the next
// download fetches it anew instead of continuing or reusing it. A status line says so.
// A file that cannot be renamed stays, and a status line gives the error. True when it
// was set aside.
bool setAsideDamaged(const std::string& path, DownloadView& view);

} // namespace vakdune::app
