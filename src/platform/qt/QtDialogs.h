#pragma once

#include "platform/Dialogs.h"

class QWidget;

namespace vakdune {

// The program's boxes as Qt message boxes and input dialogs, modal to the active window.
class QtDialogs final : public Dialogs {
public:
  explicit QtDialogs(std::string applicationTitle) : Dialogs(std::move(applicationTitle)) {}

  DialogButton ask(const MessageRequest& request) override;
  std::optional<std::string> input(const InputRequest& request) override;
};

} // namespace vakdune
