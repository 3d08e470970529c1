#pragma once

#include <string>

namespace vakdune {

// Starts a program as a process of its own, with its path alone and no arguments, and
// does not wait for it. Returns false when it could not be started; callers that only
// launch an installer do not report that.
bool startProgram(const std::string& path);

} // namespace vakdune
