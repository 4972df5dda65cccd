#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace lumora {

// One entry of a custom list: element 0 its name, element 1 its value.
struct NamedSpec {
    QString name;
    QString value;
    friend bool operator==(const NamedSpec&, const NamedSpec&) = default;
};
using NamedSpecList = QList<NamedSpec>;

namespace platform {

// The per-user settings store: typed values by string key. Absent keys read neutral.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual bool contains(const QString& key) const = 0;
    virtual void remove(const QString& key) = 0;

    virtual qint64 readInteger(const QString& key) const = 0;   // absent: 0
    virtual bool readBool(const QString& key) const = 0;        // absent: false
    virtual double readReal(const QString& key) const = 0;      // absent: 0.0
    // Absent: no value. For a wrongly shaped stored value, see the implementation's rule.
    virtual std::optional<NamedSpecList> readNamedSpecList(const QString& key) const = 0;

    virtual void writeInteger(const QString& key, qint64 value) = 0;
    virtual void writeBool(const QString& key, bool value) = 0;
    virtual void writeReal(const QString& key, double value) = 0;
    virtual void writeNamedSpecList(const QString& key, const NamedSpecList& list) = 0;

    virtual void sync() = 0;
};

// The application's store (QSettings, native format). Tests replace it.
SettingsStore& settingsStore();
// Installs `store` as the application's store (tests); null restores the real one.
void setSettingsStore(std::unique_ptr<SettingsStore> store);

} // namespace platform
} // namespace lumora
