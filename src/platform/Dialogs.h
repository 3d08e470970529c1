#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vakdune {

enum class DialogButton { None, Ok, Cancel, Yes, No, YesToAll, NoToAll, Abort, Retry, Ignore };
enum class DialogIcon { None, Question, Error };

// One modal message box. `escapeButton` is what Escape and the close box answer.
struct MessageRequest {
  DialogIcon icon = DialogIcon::None;
  std::string caption;
  std::string text;
  std::vector<DialogButton> buttons;
  DialogButton defaultButton = DialogButton::None;
  DialogButton escapeButton = DialogButton::None;
};

// One modal input dialog with an entry field, OK and Cancel.
struct InputRequest {
  std::string caption;
  std::string prompt;
  std::string initialText;
  bool masked = false;
  int maxLength = 0; // 0: no limit
};

// Every box the program and its components show goes through this interface: Qt in the
// program, a script in tests, the terminal in the command-line tools. All texts UTF-8.
class Dialogs {
public:
  static constexpr std::string_view kConfirmCaption = "Confirm";
  static constexpr std::string_view kErrorCaption = "Error";

  explicit Dialogs(std::string applicationTitle) : applicationTitle_(std::move(applicationTitle)) {}
  Dialogs(const Dialogs&) = delete;
  Dialogs& operator=(const Dialogs&) = delete;
  virtual ~Dialogs() = default;

  // Shows the box and returns the button chosen (the escape button on Escape or close).
  virtual DialogButton ask(const MessageRequest& request) = 0;
  // Returns the text on OK, nothing on Cancel or close.
  virtual std::optional<std::string> input(const InputRequest& request) = 0;

  // The plain box: caption the application title, no icon, one OK button.
  void showMessage(std::string_view text);
  // The confirmation box: question icon, caption "Confirm", the given buttons.
  DialogButton confirm(std::string_view text, std::vector<DialogButton> buttons,
                       DialogButton defaultButton, DialogButton escapeButton);
  // The error box: error icon, caption "Error", one OK button.
  void showError(std::string_view text);
  // The default error box for errors no handler caught: application title, error icon,
  // and the text with a full stop added when its last character sorts after ".".
  void showDefaultError(std::string_view text);

  [[nodiscard]] const std::string& applicationTitle() const noexcept { return applicationTitle_; }

  [[nodiscard]] static std::string defaultErrorText(std::string_view text);
  [[nodiscard]] static std::string_view buttonCaption(DialogButton button);

private:
  std::string applicationTitle_;
};

} // namespace vakdune
