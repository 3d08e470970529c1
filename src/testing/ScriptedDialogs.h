#pragma once

#include "platform/Dialogs.h"

#include <deque>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace vakdune {

// Dialogs for tests and for runs without a user: records every box and answers from a
// script. An empty script answers as Escape would (the escape button, or no input).
class ScriptedDialogs final : public Dialogs {
public:
  struct Shown {
    bool isInput = false;
    MessageRequest message;    // when !isInput
    InputRequest inputRequest; // when isInput
  };
  using Answer = std::variant<DialogButton, std::optional<std::string>>;

  explicit ScriptedDialogs(std::string applicationTitle = "Vakdune")
      : Dialogs(std::move(applicationTitle)) {}

  DialogButton ask(const MessageRequest& request) override;
  std::optional<std::string> input(const InputRequest& request) override;

  void answer(DialogButton button) { script_.emplace_back(button); }
  void answerInput(std::optional<std::string> text) { script_.emplace_back(std::move(text)); }

  [[nodiscard]] const std::vector<Shown>& shown() const noexcept { return shown_; }
  // The texts of the message boxes shown, in order.
  [[nodiscard]] std::vector<std::string> messageTexts() const;
  [[nodiscard]] size_t pendingAnswers() const noexcept { return script_.size(); }
  void clear() { shown_.clear(); }

  // Called while a box is "open", for tests that look at the program in that moment.
  std::function<void(const Shown&)> onShow;

private:
  std::deque<Answer> script_;
  std::vector<Shown> shown_;
};

} // namespace vakdune
