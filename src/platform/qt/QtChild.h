#pragma once

#include <QRect>
#include <QString>

#include <string_view>
#include <utility>

namespace vakdune {

// Creates a widget or layout whose Qt parent (among the arguments) owns and deletes it.
template <typename T, typename... Args>
T* makeChild(Args&&... args) {
  return new T(std::forward<Args>(args)...); // NOLINT(cppcoreguidelines-owning-memory)
}

// A control of a designed window: owned by its parent (among the arguments), named as it
// was designed, so that tests and automation find it, and placed where it was designed.
template <typename T, typename... Args>
T* makeControl(const char* name, const QRect& place, Args&&... args) {
  T* control = makeChild<T>(std::forward<Args>(args)...);
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(place);
  return control;
}

// Our UTF-8 texts as Qt's strings.
[[nodiscard]] inline QString toQt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace vakdune
