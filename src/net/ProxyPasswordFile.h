#pragma once

#include <string>

namespace vakdune::net {

// The proxy password kept in a file of its own (systemd's LoadCredential= provides one):
// its first line, without the line end. A file that users other than its owner may read
// is refused, never read: the password would be known to all of them. Raises EProxyError
// naming the file when it is shared or cannot be read.
[[nodiscard]] std::string readProxyPasswordFile(const std::string& path);

} // namespace vakdune::net
