/*
 * Loads Settings from the per-user INI file through QSettings. Each key read overrides its
 * compiled-in default, and a value that fails to parse keeps that default as well. Trusted
 * publishers are appended after any defaults.
 */
#include "platform/qt/SettingsStore.h"

#include <QSettings>
#include <QStringList>

namespace vakdune {

namespace {

std::string readText(const QSettings& store, const char* key, const std::string& fallback) {
  return store.value(key, QString::fromStdString(fallback)).toString().toStdString();
}

int readSeconds(const QSettings& store, const char* key, int fallback) {
  bool ok = false;
  // A non-numeric value clears ok and a negative one fails the range test; either way, e.g. for
  // "-5", the default is kept.
  const int value = store.value(key, fallback).toInt(&ok);
  return ok && value >= 0 ? value : fallback;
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
  // An empty fallback text is passed, and whenever ftpDataModeNamed yields no mode for the stored
  // text, the default mode stays.
  settings.ftpDataMode =
      ftpDataModeNamed(readText(store, "FtpDataMode", "")).value_or(settings.ftpDataMode);
  settings.dataConnectTimeoutSeconds =
      readSeconds(store, "DataConnectTimeout", settings.dataConnectTimeoutSeconds);
  // Entries are appended to the default list rather than replacing it; blank ones are skipped and
  // the rest are stored trimmed.
  for (const QString& publisher : store.value("TrustedPublishers").toStringList()) {
    if (!publisher.trimmed().isEmpty()) {
      settings.trustedPublishers.push_back(publisher.trimmed().toStdString());
    }
  }
  return settings;
}

} // namespace vakdune
