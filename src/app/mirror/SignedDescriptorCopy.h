#pragma once

#include "app/descriptor/UpdateDescriptor.h"

#include <string>
#include <string_view>

namespace vakdune::app {

// The vendor's descriptor as a signing mirror publishes it: the vendor's bytes as they
// stand, any [Signed] section of theirs left out, and the mirror's [Signed] section with
// the values given (empty ones left out) appended, in the line ends the descriptor uses.
[[nodiscard]] std::string descriptorWithSignedSection(std::string_view vendor,
                                                      const SignedValues& values);

} // namespace vakdune::app
