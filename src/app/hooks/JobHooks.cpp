/*
 * Picks the administrator's hook for a run's outcome, runs it with the outcome, the installed
 * versions and the engine folder in its environment, waits for it up to the time limit, and turns
 * any failure into one status line. hookFor chooses the command words and the setting's name,
 * afterRun runs them through runProgram, and failureLine words the result by how the program
 * ended.
 */
#include "app/hooks/JobHooks.h"

#include "app/AppTexts.h"
#include "platform/ProgramStart.h"

#include <vector>

namespace vakdune::app {

namespace {

// Which hook an outcome calls for: none after a comparison or an installation that was
// not needed; the error hook after whatever the exit table counts as a failure.
const std::vector<std::string>* hookFor(const Settings& settings, Outcome outcome,
                                        std::string_view& name) {
  // Installed is tested before the exit table, so it always takes the update hook whatever status
  // exitStatusOf would give it.
  if (outcome == Outcome::Installed) {
    name = "OnUpdateExecute";
    return &settings.onUpdateExecute;
  }
  const int status = exitStatusOf(outcome);
  // Statuses 0 and 3 run no hook; every other status runs the error hook.
  if (status != 0 && status != 3) {
    name = "OnErrorExecute";
    return &settings.onErrorExecute;
  }
  return nullptr;
}

std::string failureLine(std::string_view name, const std::string& program, const ProgramEnd& end,
                        std::chrono::milliseconds timeLimit) {
  std::string line = std::string(name) + std::string(texts::kHookFailedPrefix) + program;
  switch (end.how) {
  case ProgramEnd::How::Exited:
    return line + std::string(texts::kHookExited) + std::to_string(end.code) + ".";
  case ProgramEnd::How::Signalled:
    return line + std::string(texts::kHookKilled) + std::to_string(end.code) + ".";
  case ProgramEnd::How::TimedOut:
    return line + std::string(texts::kHookTimedOut) +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeLimit).count()) +
           std::string(texts::kHookTimedOutEnd) + ".";
  // NotStarted leaves the switch, so it and any value the cases miss are reported with the start
  // error text.
  case ProgramEnd::How::NotStarted: break;
  }
  return line + std::string(texts::kHookNotStarted) + end.error + ".";
}

} // namespace

std::optional<std::string>
JobHooks::afterRun(Outcome outcome, const std::optional<InstalledVersions>& installed) const {
  std::string_view name;
  const std::vector<std::string>* words = hookFor(settings_, outcome, name);
  // A hook that is set but has no words is treated as unset.
  if (words == nullptr || words->empty()) {
    return std::nullopt;
  }
  // Without recorded versions, the version variables come from a default InstalledVersions.
  const InstalledVersions versions = installed.value_or(InstalledVersions{});
  const ProgramEnd end = runProgram({*words,
                                     {{"VAKDUNE_OUTCOME", std::string(outcomeName(outcome))},
                                      {"VAKDUNE_DAT_VERSION", versions.datVersion},
                                      {"VAKDUNE_ENGINE_VERSION", versions.engineVersion},
                                      {"VAKDUNE_ENGINE_FOLDER", settings_.engineFolder}},
                                     timeLimit_});
  if (end.succeeded()) {
    return std::nullopt;
  }
  // The report names only the first word, the program, not its arguments.
  return failureLine(name, words->front(), end, timeLimit_);
}

} // namespace vakdune::app
