/*
 * Keeps settings as variants in memory, for the life of the object. Typed writes pass through one
 * function that also appends the key to a log; raw inserts and removals change the values without
 * a log entry. Typed reads convert whatever variant is stored.
 */
#include "platform/memory_settings_store.h"

namespace lumora::platform {

bool MemorySettingsStore::contains(const QString& key) const
{
    return values_.contains(key);
}

void MemorySettingsStore::remove(const QString& key)
{
    values_.remove(key);
}

qint64 MemorySettingsStore::readInteger(const QString& key) const
{
    // An absent key gives an invalid variant, which converts to 0; contains() tells it from a
    // stored 0.
    return values_.value(key).toLongLong();
}

bool MemorySettingsStore::readBool(const QString& key) const
{
    return values_.value(key).toBool();
}

double MemorySettingsStore::readReal(const QString& key) const
{
    return values_.value(key).toDouble();
}

std::optional<NamedSpecList> MemorySettingsStore::readNamedSpecList(const QString& key) const
{
    // Presence is passed separately, because the value alone can't tell an absent key from a
    // stored invalid variant.
    return namedSpecListFromVariant(values_.value(key), values_.contains(key));
}

std::optional<qsizetype> MemorySettingsStore::storedListLength(const QString& key) const
{
    return listLengthOfVariant(values_.value(key), values_.contains(key));
}

void MemorySettingsStore::writeInteger(const QString& key, qint64 value)
{
    store(key, QVariant::fromValue(value));
}

void MemorySettingsStore::writeBool(const QString& key, bool value)
{
    store(key, QVariant(value));
}

void MemorySettingsStore::writeReal(const QString& key, double value)
{
    store(key, QVariant(value));
}

void MemorySettingsStore::writeNamedSpecList(const QString& key, const NamedSpecList& list)
{
    store(key, variantFromNamedSpecList(list));
}

void MemorySettingsStore::setRawValue(const QString& key, const QVariant& value)
{
    values_.insert(key, value);
}

QVariant MemorySettingsStore::rawValue(const QString& key) const
{
    return values_.value(key);
}

QStringList MemorySettingsStore::keys() const
{
    return values_.keys();
}

void MemorySettingsStore::store(const QString& key, const QVariant& value)
{
    values_.insert(key, value);
    // Logged per write, not per change: writing the same value twice appends the key twice.
    writeLog_.append(key);
}

} // namespace lumora::platform
