/*
 * Tests the dialog helpers through ScriptedDialogs, which records each box shown and answers from
 * a script instead of asking a user.
 */
#include "testing/ScriptedDialogs.h"

#include <gtest/gtest.h>

using namespace vakdune;

namespace {

// defaultErrorText adds a full stop only when the last character sorts after '.': letters and CJK
// characters do. A text ending in '.' or in '!', which sorts before it, is kept as is, and an
// empty text stays empty.
TEST(Dialogs, DefaultErrorTextAddsAFullStopAfterCharactersThatSortAfterIt) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"HTTP/1.1 404 Not Found", "HTTP/1.1 404 Not Found."},
      {"ends with a dot.", "ends with a dot."},
      {"ends with a bang!", "ends with a bang!"},
      {"a", "a."},
      {"", ""},
      {"不能打开压缩包", "不能打开压缩包."},
      {"Socket Error # 10061\r\nConnection refused.",
       "Socket Error # 10061\r\nConnection refused."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Dialogs::defaultErrorText(c.text), c.shown) << c.text;
  }
}

TEST(Dialogs, StandardBoxesHaveTheirCaptionsIconsAndButtons) {
  ScriptedDialogs dialogs("Vakdune");
  dialogs.showMessage("plain");
  dialogs.showError("error");
  dialogs.showDefaultError("default");
  // The scripted No is taken by the next confirm, even though Yes is its default and Cancel its
  // escape button.
  dialogs.answer(DialogButton::No);
  const DialogButton answer =
      dialogs.confirm("q", {DialogButton::Yes, DialogButton::No, DialogButton::Cancel},
                      DialogButton::Yes, DialogButton::Cancel);
  EXPECT_EQ(answer, DialogButton::No);

  // showDefaultError keeps the caption passed to the constructor and adds the full stop, while
  // showError and confirm use captions of their own, with the Error and Question icons.
  const auto& shown = dialogs.shown();
  ASSERT_EQ(shown.size(), 4U);
  EXPECT_EQ(shown[0].message.caption, "Vakdune");
  EXPECT_EQ(shown[0].message.icon, DialogIcon::None);
  EXPECT_EQ(shown[1].message.caption, "Error");
  EXPECT_EQ(shown[1].message.icon, DialogIcon::Error);
  EXPECT_EQ(shown[2].message.caption, "Vakdune");
  EXPECT_EQ(shown[2].message.text, "default.");
  EXPECT_EQ(shown[3].message.caption, "Confirm");
  EXPECT_EQ(shown[3].message.icon, DialogIcon::Question);
}

// With nothing scripted, confirm returns the escape button and input returns no value; a scripted
// input answer is taken by the next input whatever its prompt.
TEST(Dialogs, UnscriptedAnswersAreEscape) {
  ScriptedDialogs dialogs;
  EXPECT_EQ(dialogs.confirm("q", {DialogButton::Yes, DialogButton::Cancel}, DialogButton::Yes,
                            DialogButton::Cancel),
            DialogButton::Cancel);
  EXPECT_FALSE(dialogs.input({"输入框", "请输入登陆ftp密码", "", true, 255}).has_value());
  dialogs.answerInput("secret");
  EXPECT_EQ(dialogs.input({}).value_or(""), "secret");
}

} // namespace
