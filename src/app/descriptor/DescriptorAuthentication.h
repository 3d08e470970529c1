#pragma once

#include "app/descriptor/UpdateDescriptor.h"
#include "platform/signature/DetachedSignature.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vakdune::app {

// Where the descriptor's detached signature lies: beside it, under its name + ".sig".
inline constexpr std::string_view kSignatureSuffix = ".sig";

// Holds a fetched descriptor to the signing rules: a signature (nothing when none could be
// fetched) by a listed signer over its exact bytes, a complete [Signed] section, and an
// expiry after `now`. Marks the descriptor as verified and gives nothing, or gives why it
// is refused, as the end of a status line ("it is not signed", "it expired at …").
[[nodiscard]] std::optional<std::string>
refusalOfSignedDescriptor(UpdateInfo& info, std::string_view descriptor,
                          const std::optional<std::string>& signature, const SignerPolicy& policy,
                          std::time_t now);

} // namespace vakdune::app
