#include "platform/qt/SettingsStore.h"

#include <QSettings>
#include <QStringList>

#include <initializer_list>

namespace vakdune {

namespace {

std::string readText(const QSettings& store, const char* key, const std::string& fallback) {
  return store.value(key, QString::fromStdString(fallback)).toString().toStdString();
}

int readSeconds(const QSettings& store, const char* key, int fallback) {
  bool ok = false;
  const int value = store.value(key, fallback).toInt(&ok);
  return ok && value >= 0 ? value : fallback;
}

// One of the allowed values (letter case ignored), or `otherwise`.
std::string readChoice(const QSettings& store, const char* key,
                       std::initializer_list<const char*> allowed, const std::string& otherwise) {
  const std::string value = store.value(key).toString().trimmed().toLower().toStdString();
  for (const char* choice : allowed) {
    if (value == choice) {
      return value;
    }
  }
  return otherwise;
}

} // namespace

Settings loadSettings() {
  const QSettings store(QSettings::IniFormat, QSettings::UserScope, "Vakdune", "Vakdune");
  Settings settings;
  settings.updateServerHost = readText(store, "UpdateServerHost", settings.updateServerHost);
  settings.anonymousPassword = readText(store, "AnonymousPassword", settings.anonymousPassword);
  settings.engineFolder = readText(store, "EngineFolder", settings.engineFolder);
  settings.connectTimeoutSeconds =
      readSeconds(store, "ConnectTimeout", settings.connectTimeoutSeconds);
  settings.readTimeoutSeconds = readSeconds(store, "ReadTimeout", settings.readTimeoutSeconds);
  settings.ftpDataMode =
      ftpDataModeNamed(readText(store, "FtpDataMode", "")).value_or(settings.ftpDataMode);
  settings.dataConnectTimeoutSeconds =
      readSeconds(store, "DataConnectTimeout", settings.dataConnectTimeoutSeconds);
  settings.updateServerScheme = readChoice(store, "UpdateServerScheme", {"ftp", "http", "https"},
                                           settings.updateServerScheme);
  // A value that is none of the three asks for TLS in some way: it is taken as the
  // strictest rather than as none.
  if (store.contains("FtpTls")) {
    settings.ftpTls = readChoice(store, "FtpTls", {"off", "required", "opportunistic"}, "required");
  }
  settings.tlsCaFile = readText(store, "TlsCaFile", settings.tlsCaFile);
  for (const QString& publisher : store.value("TrustedPublishers").toStringList()) {
    if (!publisher.trimmed().isEmpty()) {
      settings.trustedPublishers.push_back(publisher.trimmed().toStdString());
    }
  }
  return settings;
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
