#pragma once

#include <QString>

namespace lumora::platform {

// "/usr/bin/log" where it exists and is executable; otherwise the stand-in found from the
// application's own location (beside it in the build tree, libexec/lumora/log installed).
QString logCommandPath();
// Whether logCommandPath() is the project's stand-in (there is no /usr/bin/log): only then
// does Lumora choose the stand-in's live source (its --source option).
bool logCommandIsStandIn();
// Tests run a fake `log`, or the stand-in itself (`standIn`); an empty path removes the
// override.
void setLogCommandPathForTesting(const QString& path, bool standIn = false);

// The stand-in for an application in `applicationDir`: applicationDir + "/log" when that
// is an executable file, else applicationDir + "/../libexec/lumora/log", cleaned.
QString standInLogCommandPath(const QString& applicationDir);

// The live log store's folders.
QString diagnosticsStorePath(); // "/var/db/diagnostics"
QString uuidtextStorePath();    // "/var/db/uuidtext"
// Tests point the two folders at a store of their own: `root` + "/diagnostics" and
// `root` + "/uuidtext". An empty root restores the live store. Set before any worker reads
// the paths.
void setLogStoreRootForTesting(const QString& root);

} // namespace lumora::platform
