#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vakdune {

// The servers UpdateServerHost names, in the order they are tried: "host", "host:port",
// "[IPv6]" or "[IPv6]:port", separated by commas, blanks around each left out. Nothing
// when the text is no such list: an empty entry, a port that is no number from 1 to
// 65535, a bracket that is not closed or an IPv6 address without brackets, blanks or a
// scheme ("ftp://") inside an entry.
[[nodiscard]] std::optional<std::vector<std::string>> parseServerList(std::string_view text);

// The entries joined as the settings file writes a list: ", " between them.
[[nodiscard]] std::string joinServerList(const std::vector<std::string>& servers);

} // namespace vakdune
