#pragma once

#include <string>

namespace vakdune {

// Makes a folder the process's working folder, where downloads, the descriptor copy and
// the activity log go by their bare names; the folder and its parents are created when
// missing. An empty name keeps the folder the program was started in. Raises an
// Exception naming the folder and the system's reason when it cannot be used.
void enterWorkFolder(const std::string& folder);

} // namespace vakdune
