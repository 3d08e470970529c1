/*
 * Answers dialog boxes from a queued script while recording each box, in order, for tests to
 * inspect.
 */
#include "testing/ScriptedDialogs.h"

namespace vakdune {

DialogButton ScriptedDialogs::ask(const MessageRequest& request) {
  // The box is recorded before onShow runs, so the callback sees it as shown_.back().
  shown_.push_back({false, request, {}});
  if (onShow) {
    onShow(shown_.back());
  }
  // An input answer at the front stays queued, and this box gets the escape button, as it would
  // with an empty script.
  if (!script_.empty() && std::holds_alternative<DialogButton>(script_.front())) {
    const DialogButton button = std::get<DialogButton>(script_.front());
    script_.pop_front();
    return button;
  }
  return request.escapeButton;
}

std::vector<std::string> ScriptedDialogs::messageTexts() const {
  std::vector<std::string> texts;
  for (const Shown& box : shown_) {
    if (!box.isInput) {
      texts.push_back(box.message.text);
    }
  }
  return texts;
}

std::optional<std::string> ScriptedDialogs::input(const InputRequest& request) {
  shown_.push_back({true, {}, request});
  if (onShow) {
    onShow(shown_.back());
  }
  // A button answer at the front stays queued, and the input box is cancelled.
  if (!script_.empty() && std::holds_alternative<std::optional<std::string>>(script_.front())) {
    auto text = std::get<std::optional<std::string>>(script_.front());
    script_.pop_front();
    return text;
  }
  return std::nullopt;
}

} // namespace vakdune
