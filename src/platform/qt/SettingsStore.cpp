#include "platform/qt/SettingsStore.h"

#include "platform/SettingsFile.h"

#include <QSettings>
#include <QStringList>

namespace vakdune {

// The keys and their checks are the Qt-free reader's; the store only hands over values.
// Values that are wrong keep their defaults: the window has nobody to refuse them to.
Settings loadSettings() {
  const QSettings store(QSettings::IniFormat, QSettings::UserScope, "Vakdune", "Vakdune");
  return settingsFrom([&store](std::string_view key) -> std::optional<SettingValue> {
           const QString name = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
           if (!store.contains(name)) {
             return std::nullopt;
           }
           SettingValue items;
           for (const QString& item : store.value(name).toStringList()) {
             items.push_back(item.toStdString());
           }
           return items;
         })
      .settings;
}

void saveTrustedPublishers(const std::vector<std::string>& publishers) {
  QSettings store(QSettings::IniFormat, QSettings::UserScope, "Vakdune", "Vakdune");
  QStringList list;
  for (const std::string& publisher : publishers) {
    list.append(QString::fromStdString(publisher));
  }
  store.setValue("TrustedPublishers", list);
  store.sync();
}

} // namespace vakdune
