/*
 * Builds alert boxes and file panels from their specs, ready but not shown, and reads the answer
 * back once they have closed. An alert's answer travels as dynamic properties: makeAlertBox stores
 * indices on the buttons and the box, and alertAnswer looks them up. A file panel routes accept()
 * through acceptItem, where the open or save subclass takes the item, enters a folder or leaves
 * the decision to the base dialog. chosenPath then prefers the path the panel stored over the base
 * dialog's selection. The extension helpers serve both the filters and these decisions, so what is
 * listed and what is accepted follow the same types.
 */
#include "platform/dialog_widgets.h"

#include <algorithm>

#include <QAbstractButton>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace lumora::platform {

namespace {

// Set by makeAlertBox and read by alertAnswer: the first on each button, the second on the box.
constexpr const char* kButtonIndexProperty = "lumoraButtonIndex";
constexpr const char* kEscapeIndexProperty = "lumoraEscapeIndex";

QMessageBox::Icon iconFor(AlertSpec::Style style)
{
    switch (style) {
    case AlertSpec::Style::Critical:
        return QMessageBox::Critical;
    case AlertSpec::Style::Warning:
        return QMessageBox::Warning;
    case AlertSpec::Style::Informational:
        break;
    }
    return QMessageBox::Information;
}

// An alert always has a button to answer with, as the platform's alerts do.
QStringList buttonsOf(const AlertSpec& alert)
{
    return alert.buttons.isEmpty() ? QStringList{u"OK"_s} : alert.buttons;
}

// The match is exact and case-sensitive: {"Delete", "Cancel", "Help"} gives 1, {"Yes", "No"} falls
// back to the last, also 1. An empty list would give -1, so callers pass the result of buttonsOf.
qsizetype escapeIndex(const QStringList& buttons)
{
    const qsizetype cancel = buttons.indexOf(u"Cancel"_s);
    return cancel >= 0 ? cancel : buttons.size() - 1;
}

// A log message may contain "<"; the informative label would otherwise guess rich text.
// An informative text's own lines stay whole up to this many average characters; the box
// would otherwise wrap them at about half that, breaking a two-line message into five.
constexpr int kWholeLineCharacters = 64;

void makeInformativeTextPlain(QMessageBox& box)
{
    // Qt creates this label only once an informative text is set, and it is reachable only by its
    // object name; without one the loop does nothing.
    for (QLabel* label : box.findChildren<QLabel*>(u"qt_msgbox_informativelabel"_s)) {
        label->setTextFormat(Qt::PlainText);
        const QFontMetrics metrics(label->font());
        int longest = 0;
        for (const QString& line : label->text().split(u'\n'))
            longest = std::max(longest, metrics.horizontalAdvance(line));
        // With an average character of 7 pixels the cap is 448: a longest line of 300 asks for
        // 302, one of 600 gets 448 and wraps.
        label->setMinimumWidth(std::min(longest + 2, kWholeLineCharacters * metrics.averageCharWidth()));
    }
}

// Without types no folder counts as a package, so plain folders keep their usual behaviour.
bool isPackage(const QFileInfo& info, const QStringList& types)
{
    return info.isDir() && !types.isEmpty() && hasAllowedExtension(info.fileName(), types);
}

// A file dialog that remembers the path it closed with, for panels whose choice the
// base dialog cannot express (a folder taken as an item).
class PanelDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    std::optional<QString> chosen() const { return chosen_; }

    // With nothing selected the base dialog decides; otherwise the panel judges the item.
    void accept() override
    {
        // Only the first selected item is judged.
        const QStringList files = selectedFiles();
        if (files.isEmpty()) {
            QFileDialog::accept();
            return;
        }
        acceptItem(QFileInfo(files.constFirst()));
    }

protected:
    virtual void acceptItem(const QFileInfo& info) = 0;

    // Calls QDialog::accept() directly, because QFileDialog::accept() would enter a folder instead
    // of returning it when the mode asks for files.
    void choose(const QString& path)
    {
        chosen_ = QFileInfo(path).absoluteFilePath();
        QDialog::accept();
    }
    // Stores the path without closing, for a dialog the base class has already accepted.
    void remember(const QString& path) { chosen_ = path; }

private:
    // Empty until choose() or remember() runs; chosenPath then falls back to the base dialog's
    // selection.
    std::optional<QString> chosen_;
};

// An open panel that can choose a file, a folder, or a package folder, as its panel
// description allows.
class OpenPanelDialog final : public PanelDialog {
public:
    OpenPanelDialog(QWidget* parent, OpenPanelSpec spec) : PanelDialog(parent), spec_(std::move(spec)) {}

protected:
    void acceptItem(const QFileInfo& info) override
    {
        if (!info.exists()) {
            QFileDialog::accept(); // reports the missing item and stays open
            return;
        }
        // Folders are settled before the file rules. One that cannot be chosen is entered, and the
        // panel stays open.
        if (info.isDir()) {
            if (choosableFolder(info))
                choose(info.filePath());
            else
                setDirectory(info.absoluteFilePath());
            return;
        }
        // A file that does not qualify is ignored and the panel stays open.
        if (choosableFile(info))
            choose(info.filePath());
    }

private:
    bool choosableFolder(const QFileInfo& info) const
    {
        // A package is an item even when canChooseDirectories is false. With types {"logarchive"},
        // "a.logarchive" is chosen while "Downloads" is entered.
        if (isPackage(info, spec_.allowedFileTypes))
            return true;
        return spec_.canChooseDirectories && spec_.allowedFileTypes.isEmpty();
    }

    bool choosableFile(const QFileInfo& info) const
    {
        // False only for a panel that asks for folders and not files; when both flags are off,
        // files remain choosable.
        const bool files = spec_.canChooseFiles || !spec_.canChooseDirectories;
        return files
               && (spec_.allowedFileTypes.isEmpty()
                   || hasAllowedExtension(info.fileName(), spec_.allowedFileTypes));
    }

    OpenPanelSpec spec_;
};

// A save panel that keeps the allowed extension on the chosen name and takes an
// existing package folder as the item to replace.
class SavePanelDialog final : public PanelDialog {
public:
    SavePanelDialog(QWidget* parent, QStringList types) : PanelDialog(parent), types_(std::move(types)) {}

protected:
    void acceptItem(const QFileInfo& info) override
    {
        if (isPackage(info, types_)) {
            choose(info.filePath());
            return;
        }
        // The name is completed before the base dialog accepts, so its check for an existing file
        // sees the final name: with {"txt"}, "report.v2" becomes "report.v2.txt". A folder keeps
        // its name, since accepting it means entering it.
        if (!info.isDir()) {
            const QString fixed = withAllowedExtension(info.filePath(), types_);
            if (fixed != info.filePath())
                selectFile(fixed);
        }
        QFileDialog::accept();
        // The base dialog may have stayed open, after entering a folder or a declined overwrite,
        // so a path is kept only when it really accepted.
        if (result() == QDialog::Accepted && !selectedFiles().isEmpty())
            remember(selectedFiles().constFirst());
    }

private:
    QStringList types_;
};

void applyCommonOptions(QFileDialog& dialog, const QString& title, const QStringList& types)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowModality(Qt::WindowModal);
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    // Without a usable type the dialog keeps its default filter.
    const QString filter = nameFilterFor(types);
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
}

} // namespace

std::unique_ptr<QMessageBox> makeAlertBox(QWidget* parent, const AlertSpec& alert)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(iconFor(alert.style));
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    box->setDetailedText(alert.detailedText);
    // Must follow setInformativeText, which creates the label this adjusts.
    makeInformativeTextPlain(*box);
    // Window modality needs a parent window to block; without one the whole application is
    // blocked.
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);

    const QStringList buttons = buttonsOf(alert);
    const qsizetype escape = escapeIndex(buttons);
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // The first button stays AcceptRole even when it is also the escape button, as with a lone
        // "OK". {"Delete", "Cancel", "Help"} get accept, reject and action.
        const auto role = i == 0        ? QMessageBox::AcceptRole
                          : i == escape ? QMessageBox::RejectRole
                                        : QMessageBox::ActionRole;
        QPushButton* button = box->addButton(buttons.at(i), role);
        // A style may arrange buttons by role, so the spec's index is kept on the button rather
        // than taken from its position.
        button->setProperty(kButtonIndexProperty, static_cast<int>(i));
        if (i == 0)
            box->setDefaultButton(button);
        if (i == escape)
            box->setEscapeButton(button);
    }
    box->setProperty(kEscapeIndexProperty, static_cast<int>(escape));
    return box;
}

int alertAnswer(const QMessageBox& box)
{
    // With no button clicked, the escape index answers. This also works on a box that was never
    // shown, which runAlert relies on.
    if (const QAbstractButton* clicked = box.clickedButton()) {
        const QVariant index = clicked->property(kButtonIndexProperty);
        if (index.isValid())
            return index.toInt();
    }
    return box.property(kEscapeIndexProperty).toInt();
}

std::unique_ptr<QFileDialog> makeOpenPanel(QWidget* parent, const OpenPanelSpec& panel)
{
    auto dialog = std::make_unique<OpenPanelDialog>(parent, panel);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Given types, even a folders-only request uses file mode, and acceptItem picks out the
    // packages. Only an untyped one hides files.
    const bool foldersOnly =
        panel.canChooseDirectories && !panel.canChooseFiles && panel.allowedFileTypes.isEmpty();
    dialog->setFileMode(foldersOnly ? QFileDialog::Directory : QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::ShowDirsOnly, foldersOnly);
    applyCommonOptions(*dialog, panel.title, panel.allowedFileTypes);
    // Adds to the existing filter flags, so files and folders listed before stay listed.
    if (panel.showsHiddenFiles)
        dialog->setFilter(dialog->filter() | QDir::Hidden);
    return dialog;
}

std::unique_ptr<QFileDialog> makeSavePanel(QWidget* parent, const SavePanelSpec& panel)
{
    auto dialog = std::make_unique<SavePanelDialog>(parent, panel.allowedFileTypes);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    applyCommonOptions(*dialog, panel.title, panel.allowedFileTypes);
    // ReadOnly is how Qt's dialog withholds folder creation.
    dialog->setOption(QFileDialog::ReadOnly, !panel.canCreateDirectories);
    if (!panel.allowedFileTypes.isEmpty())
        dialog->setDefaultSuffix(panel.allowedFileTypes.constFirst());
    if (!panel.suggestedName.isEmpty())
        dialog->selectFile(panel.suggestedName);
    return dialog;
}

std::optional<QString> chosenPath(const QFileDialog& panel)
{
    // Checked first because a cancelled dialog can still have a selection.
    if (panel.result() != QDialog::Accepted)
        return std::nullopt;
    if (const auto* own = dynamic_cast<const PanelDialog*>(&panel)) {
        if (own->chosen())
            return own->chosen();
    }
    const QStringList files = panel.selectedFiles();
    if (files.isEmpty() || files.constFirst().isEmpty())
        return std::nullopt;
    return files.constFirst();
}

QString nameFilterFor(const QStringList& allowedFileTypes)
{
    // {"txt", "log"} gives "Files (*.txt *.log)". Empty types are skipped, so a list holding only
    // those gives an empty filter.
    QStringList patterns;
    for (const QString& type : allowedFileTypes) {
        if (!type.isEmpty())
            patterns.append(u"*."_s + type);
    }
    if (patterns.isEmpty())
        return {};
    return QObject::tr("Files (%1)").arg(patterns.join(u' '));
}

bool hasAllowedExtension(const QString& path, const QStringList& allowedFileTypes)
{
    // suffix() is the part after the last dot: "a.tar.gz" matches "gz" but not "tar.gz", and a
    // name without a dot never matches.
    const QString suffix = QFileInfo(path).suffix();
    return !suffix.isEmpty() && allowedFileTypes.contains(suffix, Qt::CaseInsensitive);
}

QString withAllowedExtension(const QString& path, const QStringList& allowedFileTypes)
{
    // Any listed type is good enough, but only the first is appended: with {"txt", "log"}, "a.LOG"
    // stays as it is and "a.csv" becomes "a.csv.txt".
    if (allowedFileTypes.isEmpty() || allowedFileTypes.constFirst().isEmpty()
        || hasAllowedExtension(path, allowedFileTypes))
        return path;
    return path + u'.' + allowedFileTypes.constFirst();
}

} // namespace lumora::platform
