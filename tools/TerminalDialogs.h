#pragma once

#include "platform/Dialogs.h"

namespace vakdune::tools {

// The boxes of the command-line front ends, on the terminal. A message is written to
// standard error. A question is either asked there, with its buttons, and answered by a
// button's accelerator letter on standard input (the end of input answers as closing the
// box would), or, for a front end that must never wait for a user, given its default
// answer. Text to be typed is read from the controlling terminal, with the echo off for
// a secret; without a terminal nothing is typed, as Cancel gives.
class TerminalDialogs final : public Dialogs {
public:
  enum class Questions { Asked, Defaulted };

  TerminalDialogs(std::string applicationTitle, Questions questions)
      : Dialogs(std::move(applicationTitle)), questions_(questions) {}

  DialogButton ask(const MessageRequest& request) override;
  std::optional<std::string> input(const InputRequest& request) override;

private:
  DialogButton askOnTerminal(const MessageRequest& request);

  Questions questions_;
};

} // namespace vakdune::tools
