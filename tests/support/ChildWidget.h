#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <stdexcept>
#include <string>

namespace vakdune::test {

// The child of a window with the given object name and class, as widget tests find the
// controls of a form; raises when there is none, so a renamed control fails loudly.
template <typename W = QWidget>
W& childWidget(const QObject& window, const char* name) {
  auto* widget = window.findChild<W*>(QString::fromLatin1(name));
  if (widget == nullptr) {
    throw std::runtime_error(std::string("no child ") + name);
  }
  return *widget;
}

} // namespace vakdune::test
