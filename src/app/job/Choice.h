#pragma once

namespace vakdune::app {

// The update form a job fetches: the zip of definition files, which is extracted into the
// engine folder, or the self-installing package, which is started.
enum class Choice { Zip, Package };

} // namespace vakdune::app
