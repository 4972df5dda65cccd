#pragma once

#include <vocabulary/named_spec.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

namespace lumora {

namespace platform {

// The per-user settings store: typed values by string key. Absent keys read neutral.
// Every implementation shares one rule for lists (see readNamedSpecList).
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual bool contains(const QString& key) const = 0;
    virtual void remove(const QString& key) = 0;

    virtual qint64 readInteger(const QString& key) const = 0; // absent: 0
    virtual bool readBool(const QString& key) const = 0;      // absent: false
    virtual double readReal(const QString& key) const = 0;    // absent: 0.0
    // Absent: no value. A stored value that is no list also reads as no value; in a list,
    // entries that are not exactly two strings are skipped.
    virtual std::optional<NamedSpecList> readNamedSpecList(const QString& key) const = 0;
    // How many elements the stored list has, sound or not; no value when the key is absent
    // or holds no list. Tells an empty list from one whose entries are all damaged.
    virtual std::optional<qsizetype> storedListLength(const QString& key) const = 0;

    virtual void writeInteger(const QString& key, qint64 value) = 0;
    virtual void writeBool(const QString& key, bool value) = 0;
    virtual void writeReal(const QString& key, double value) = 0;
    virtual void writeNamedSpecList(const QString& key, const NamedSpecList& list) = 0;

    virtual void sync() = 0;
};

// A list as the store keeps it: a QVariantList of two-string QStringLists, which every
// native format reads back in a fresh process (a custom list metatype would not).
QVariant variantFromNamedSpecList(const NamedSpecList& list);
// The reading rule of readNamedSpecList for a stored value; `present` tells an absent key
// from one that holds an invalid value (how INI files keep an empty list).
std::optional<NamedSpecList> namedSpecListFromVariant(const QVariant& stored, bool present);
// The rule of storedListLength for a stored value.
std::optional<qsizetype> listLengthOfVariant(const QVariant& stored, bool present);

// The store on QSettings in the native format (the user-defaults domain on macOS, an INI
// file on Linux).
class NativeSettingsStore final : public SettingsStore {
public:
    // The application's names, as main sets them on QCoreApplication.
    NativeSettingsStore();
    NativeSettingsStore(const QString& organization, const QString& application);
    // A store on one file in the native format (tests reading back what another wrote).
    static std::unique_ptr<NativeSettingsStore> onFile(const QString& path);
    ~NativeSettingsStore() override;

    // Where the values are kept.
    QString fileName() const;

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
    void sync() override;

private:
    explicit NativeSettingsStore(std::unique_ptr<QSettings> settings);
    std::unique_ptr<QSettings> settings_;
};

// The store for these names: the native one, or, when a file it would read is no regular
// file (a FIFO blocks whoever opens it, a device never ends), one in memory for this
// session, with a warning. Nothing is ever opened that is no regular file.
std::unique_ptr<SettingsStore> openSettingsStore(const QString& organization, const QString& application);

// The application's store (openSettingsStore with the application's names), made on first
// use, which must come after main has set the names. Main thread only. Tests replace it.
SettingsStore& settingsStore();
// Installs `store` as the application's store (tests); null restores the real one.
void setSettingsStore(std::unique_ptr<SettingsStore> store);

} // namespace platform
} // namespace lumora
