#pragma once

#include "app/job/Outcome.h"
#include "app/state/InstalledVersions.h"
#include "platform/Settings.h"

#include <chrono>
#include <optional>
#include <string>

namespace vakdune::app {

// The administrator's commands after an unattended run: OnUpdateExecute after an
// installation (to make the engine reload, say), OnErrorExecute after a run that failed.
// Each runs without a shell, as its words (splitCommandWords), with the run's outcome,
// the installed versions and the engine folder in its environment:
//   VAKDUNE_OUTCOME         installed, descriptor-unreachable, … (outcomeName)
//   VAKDUNE_DAT_VERSION     the installed definition version (empty: none recorded)
//   VAKDUNE_ENGINE_VERSION  the installed engine version
//   VAKDUNE_ENGINE_FOLDER   EngineFolder
// and is ended when it runs past its time limit. A hook's failure is reported and
// changes nothing about the run: a success stays a success.
class JobHooks {
public:
  static constexpr std::chrono::seconds kTimeLimit{60};

  explicit JobHooks(const Settings& settings,
                    std::chrono::milliseconds timeLimit = std::chrono::milliseconds(kTimeLimit))
      : settings_(settings), timeLimit_(timeLimit) {}

  // Runs the hook the outcome calls for, if one is set, and waits for it. Nothing when
  // none ran or it succeeded; otherwise the line that reports its failure.
  [[nodiscard]] std::optional<std::string>
  afterRun(Outcome outcome, const std::optional<InstalledVersions>& installed) const;

private:
  const Settings& settings_;
  std::chrono::milliseconds timeLimit_;
};

} // namespace vakdune::app
