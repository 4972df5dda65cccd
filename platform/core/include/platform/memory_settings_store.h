#pragma once

#include "platform/settings_store.h"

#include <QMap>

namespace lumora::platform {

// A settings store in memory, for tests of other layers and for a session whose settings
// file cannot be read: same reading rules as the native store, plus a record of every
// write in order.
class MemorySettingsStore final : public SettingsStore {
public:
    bool contains(const QString& key) const override;
    void remove(const QString& key) override;
    qint64 readInteger(const QString& key) const override;
    bool readBool(const QString& key) const override;
    double readReal(const QString& key) const override;
    std::optional<NamedSpecList> readNamedSpecList(const QString& key) const override;
    std::optional<qsizetype> storedListLength(const QString& key) const override;
    void writeInteger(const QString& key, qint64 value) override;
    void writeBool(const QString& key, bool value) override;
    void writeReal(const QString& key, double value) override;
    void writeNamedSpecList(const QString& key, const NamedSpecList& list) override;
    void sync() override {}

    // Plants any value, e.g. a wrongly shaped list, as a damaged store would hold it.
    void setRawValue(const QString& key, const QVariant& value);
    QVariant rawValue(const QString& key) const;
    QStringList keys() const;
    // Keys in the order they were written (removals are not recorded).
    const QStringList& writeLog() const { return writeLog_; }
    void clearWriteLog() { writeLog_.clear(); }

private:
    void store(const QString& key, const QVariant& value);

    QMap<QString, QVariant> values_;
    QStringList writeLog_;
};

} // namespace lumora::platform
