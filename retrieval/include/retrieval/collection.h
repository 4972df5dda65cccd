#pragma once

#include <platform/admin_command.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QThreadPool;

namespace lumora {

// Runs a command with administrator rights: the platform's way, or a recorder in tests.
using AdministratorRunner =
    std::function<platform::AdministratorRun(const QString& program, const QStringList& arguments)>;

// Queues the collection on `pool` (it can take minutes, authentication included): `runner`
// runs `program` with `arguments` as they are, and `finished` gets how it ended on
// `context`'s thread. Nothing is delivered once `context` is gone.
void startCollection(QThreadPool& pool, AdministratorRunner runner, const QString& program,
                     const QStringList& arguments, QObject* context,
                     std::function<void(platform::AdministratorRun)> finished);

// What the alert says about a collection that did not succeed; nothing after a success.
[[nodiscard]] std::optional<QString> collectionFailureText(const platform::AdministratorRun& run);

} // namespace lumora
