#pragma once

#include "app/descriptor/UpdateDescriptor.h"
#include "app/job/Choice.h"

#include <optional>
#include <string>

namespace vakdune::app {

// A downloaded file held to the size and SHA-256 that a verified descriptor's [Signed]
// section names for its form. A file that differs is set aside (moveDamagedAside) and the
// status line that says so is returned; nothing when it is the signed file, or when the
// descriptor was not verified (nothing binds the file then).
[[nodiscard]] std::optional<std::string> refusedDownload(const std::string& file,
                                                         const UpdateInfo& info, Choice choice);

// Sets a refused download aside; the end of the status line that says where it went, or
// why it could not be moved.
[[nodiscard]] std::string setAsideText(const std::string& file);

} // namespace vakdune::app
