#pragma once

#include "platform/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace lumora::platform {

// The widgets behind the real Dialogs, made ready but not shown, so that tests can look
// at them and answer them without a person. The caller deletes them before `parent`.

// A message box: the style's icon, the buttons in order (the first is the default),
// both texts as plain text, modal.
std::unique_ptr<QMessageBox> makeAlertBox(QWidget* parent, const AlertSpec& alert);
// The index into AlertSpec::buttons of the button that closed `box`.
int alertAnswer(const QMessageBox& box);

// Qt's own (non-native) file dialog set up from the panel description; the native one
// cannot choose "a file or a folder". A folder whose extension is an allowed type is an
// item (a package: on Linux a logarchive is a plain folder) and Open chooses it. Open on
// another folder chooses it when folders may be chosen and no types are given, and
// enters it otherwise; a double click always enters a folder.
std::unique_ptr<QFileDialog> makeOpenPanel(QWidget* parent, const OpenPanelSpec& panel);
// A save dialog: the suggested name, the allowed types (a name without one of them gets
// the first), new folders only when allowed.
std::unique_ptr<QFileDialog> makeSavePanel(QWidget* parent, const SavePanelSpec& panel);
// The path an accepted panel chose; nothing when it was cancelled or chose nothing.
std::optional<QString> chosenPath(const QFileDialog& panel);

// "Files (*.a *.b)" for the types; empty for no types (any file).
QString nameFilterFor(const QStringList& allowedFileTypes);
// True when the path's last extension is one of the types (ignoring case).
bool hasAllowedExtension(const QString& path, const QStringList& allowedFileTypes);
// `path` itself when it has an allowed extension or no types are given; else `path`
// with "." and the first type appended.
QString withAllowedExtension(const QString& path, const QStringList& allowedFileTypes);

} // namespace lumora::platform
