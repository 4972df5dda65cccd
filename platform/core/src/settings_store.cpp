/*
 * Keeps settings in QSettings behind the SettingsStore interface and holds the one store that the
 * program shares. The first call to settingsStore opens a store under the application's names,
 * unless setSettingsStore has installed one; opening first checks the files QSettings would read
 * and falls back to memory if one is not a regular file. Lists of named specs pass through free
 * functions that turn them into nested variants and back, so the format does not depend on
 * QSettings itself.
 */
#include "platform/settings_store.h"

#include "platform/memory_settings_store.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace lumora::platform {

namespace {

std::unique_ptr<SettingsStore>& installedStore()
{
    static std::unique_ptr<SettingsStore> store;
    return store;
}

bool isListType(const QVariant& value)
{
    const int type = value.metaType().id();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

// An entry is a list of exactly two strings; formats differ in whether such a list
// comes back as a QStringList or a QVariantList of QStrings.
std::optional<NamedSpec> namedSpecFromVariant(const QVariant& entry)
{
    const int type = entry.metaType().id();
    if (type == QMetaType::QStringList) {
        const QStringList strings = entry.toStringList();
        if (strings.size() == 2)
            return NamedSpec{strings.at(0), strings.at(1)};
        return std::nullopt;
    }
    // Both items must already be strings. Calling toString() alone would also accept a number,
    // turning 5 into "5", so the types are checked first.
    if (type == QMetaType::QVariantList) {
        const QVariantList items = entry.toList();
        if (items.size() == 2 && items.at(0).metaType().id() == QMetaType::QString
            && items.at(1).metaType().id() == QMetaType::QString)
            return NamedSpec{items.at(0).toString(), items.at(1).toString()};
    }
    return std::nullopt;
}

// The files QSettings reads for these names in the native format: the user's and the
// system's, each for the application and for its organization. None on macOS, whose
// native store is no file of ours.
QStringList nativeSettingsFiles(const QString& organization, const QString& application)
{
#ifdef Q_OS_DARWIN
    Q_UNUSED(organization);
    Q_UNUSED(application);
    return {};
#else
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    folders.append(QLibraryInfo::path(QLibraryInfo::SettingsPath));
    QStringList files;
    // With folder "/etc/xdg", organization "Org" and application "App", this adds
    // "/etc/xdg/Org/App.conf" and then "/etc/xdg/Org.conf".
    for (const QString& folder : folders)
        files << folder + u'/' + organization + u'/' + application + u".conf"_s
              << folder + u'/' + organization + u".conf"_s;
    return files;
#endif
}

// The first of the store's files that exists but is no regular file (after links).
std::optional<QString> irregularSettingsFile(const QString& organization, const QString& application)
{
    for (const QString& file : nativeSettingsFiles(organization, application)) {
        const QFileInfo info(file);
        // QFileInfo follows links, so a link to a regular file passes, and a dangling link counts
        // as missing. A missing file is fine; a directory or a pipe is reported.
        if (info.exists() && !info.isFile())
            return file;
    }
    return std::nullopt;
}

} // namespace

// Each entry becomes a list of two strings inside an outer list, so {a, 1} and {b, 2} are stored
// as [[a, 1], [b, 2]]. namedSpecListFromVariant expects this shape.
QVariant variantFromNamedSpecList(const NamedSpecList& list)
{
    QVariantList stored;
    stored.reserve(list.size());
    for (const NamedSpec& entry : list)
        stored.append(QVariant(QStringList{entry.name, entry.value}));
    return stored;
}

// The caller passes present separately because a missing key and a stored "@Invalid()" both read
// as an invalid variant. The first gives nullopt, the second an empty list, and a value that is no
// list gives nullopt.
std::optional<NamedSpecList> namedSpecListFromVariant(const QVariant& stored, bool present)
{
    if (!present)
        return std::nullopt;
    // QSettings' INI format writes an empty list as "@Invalid()".
    if (!stored.isValid())
        return NamedSpecList{};
    if (!isListType(stored))
        return std::nullopt;
    NamedSpecList list;
    const QVariantList entries = stored.toList();
    list.reserve(entries.size());
    for (const QVariant& entry : entries) {
        // A malformed entry is dropped and the rest are kept. Of three entries where one has three
        // strings, two come back.
        if (const std::optional<NamedSpec> parsed = namedSpecFromVariant(entry))
            list.append(*parsed);
    }
    return list;
}

// Counts raw entries, including those namedSpecListFromVariant drops, so comparing both results
// shows whether entries were lost. A flat string list [a, b] has length 2 here but parses to an
// empty list.
std::optional<qsizetype> listLengthOfVariant(const QVariant& stored, bool present)
{
    if (!present)
        return std::nullopt;
    if (!stored.isValid())
        return 0;
    if (!isListType(stored))
        return std::nullopt;
    return stored.toList().size();
}

// The organization and application names must be set on QCoreApplication before this runs, since
// they choose the settings file.
NativeSettingsStore::NativeSettingsStore()
    : NativeSettingsStore(QCoreApplication::organizationName(), QCoreApplication::applicationName())
{}

NativeSettingsStore::NativeSettingsStore(const QString& organization, const QString& application)
    : settings_(
        std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organization, application))
{}

NativeSettingsStore::NativeSettingsStore(std::unique_ptr<QSettings> settings) : settings_(std::move(settings))
{}

// Uses exactly this file, without the organization and system fallbacks of the other constructors,
// and without the regular-file check in openSettingsStore.
std::unique_ptr<NativeSettingsStore> NativeSettingsStore::onFile(const QString& path)
{
    return std::unique_ptr<NativeSettingsStore>(
        new NativeSettingsStore(std::make_unique<QSettings>(path, QSettings::NativeFormat)));
}

NativeSettingsStore::~NativeSettingsStore() = default;

QString NativeSettingsStore::fileName() const
{
    return settings_->fileName();
}

bool NativeSettingsStore::contains(const QString& key) const
{
    return settings_->contains(key);
}

// QSettings also removes the keys below this one: removing "a" takes "a/b" with it.
void NativeSettingsStore::remove(const QString& key)
{
    settings_->remove(key);
}

// A missing or unconvertible value reads as 0, so callers need contains() to tell it from a stored
// 0. readBool and readReal likewise give false and 0.0 for a missing key.
qint64 NativeSettingsStore::readInteger(const QString& key) const
{
    return settings_->value(key).toLongLong();
}

bool NativeSettingsStore::readBool(const QString& key) const
{
    return settings_->value(key).toBool();
}

double NativeSettingsStore::readReal(const QString& key) const
{
    return settings_->value(key).toDouble();
}

std::optional<NamedSpecList> NativeSettingsStore::readNamedSpecList(const QString& key) const
{
    return namedSpecListFromVariant(settings_->value(key), settings_->contains(key));
}

std::optional<qsizetype> NativeSettingsStore::storedListLength(const QString& key) const
{
    return listLengthOfVariant(settings_->value(key), settings_->contains(key));
}

void NativeSettingsStore::writeInteger(const QString& key, qint64 value)
{
    settings_->setValue(key, value);
}

void NativeSettingsStore::writeBool(const QString& key, bool value)
{
    settings_->setValue(key, value);
}

void NativeSettingsStore::writeReal(const QString& key, double value)
{
    settings_->setValue(key, value);
}

void NativeSettingsStore::writeNamedSpecList(const QString& key, const NamedSpecList& list)
{
    settings_->setValue(key, variantFromNamedSpecList(list));
}

// Writes pending changes out and takes in those other processes have made.
void NativeSettingsStore::sync()
{
    settings_->sync();
}

std::unique_ptr<SettingsStore> openSettingsStore(const QString& organization, const QString& application)
{
    // One irregular file among the user, system, application and organization files is enough to
    // choose the memory store, as QSettings would read them all.
    if (const std::optional<QString> file = irregularSettingsFile(organization, application)) {
        qWarning("The settings file %s is no regular file, so it was not read; settings are kept "
                 "for this session only.",
                 qPrintable(*file));
        return std::make_unique<MemorySettingsStore>();
    }
    return std::make_unique<NativeSettingsStore>(organization, application);
}

SettingsStore& settingsStore()
{
    std::unique_ptr<SettingsStore>& store = installedStore();
    if (!store)
        store = openSettingsStore(QCoreApplication::organizationName(), QCoreApplication::applicationName());
    return *store;
}

// Destroys the previous store, so references from settingsStore() must not be kept across this
// call. Passing null makes the next settingsStore() open a store again.
void setSettingsStore(std::unique_ptr<SettingsStore> store)
{
    installedStore() = std::move(store);
}

} // namespace lumora::platform
