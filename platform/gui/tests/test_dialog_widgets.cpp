/*
 * Builds the real QMessageBox and QFileDialog objects from specs, drives them in code and checks
 * what alertAnswer and chosenPath read back from them. A few tests meet a call that blocks in a
 * modal loop, such as those made through dialogs(), so they queue the reply with whenModal
 * beforehand. Rows come from the _data functions, whose columns are fetched by name in the test
 * they belong to. The panel tests share one temporary folder that initTestCase fills, and the rows
 * depend on which names exist there and which do not.
 */
#include "platform/dialog_widgets.h"
#include "platform/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace lumora::platform;
using namespace Qt::StringLiterals;

// Lets the enum travel as a test data column through Qt's meta-type system. The macro has to stay
// at global scope, outside any namespace.
Q_DECLARE_METATYPE(AlertSpec::Style)

namespace {

// The buttons of a box by their index in the alert's list, as the answer reports them.
QStringList buttonTextsByIndex(const QMessageBox& box)
{
    // The box lists its buttons in an order of its own, so the list starts as empty strings and
    // each text goes into the slot that its button's index property names.
    QStringList texts(box.buttons().size());
    for (const QAbstractButton* button : box.buttons()) {
        const int index = button->property("lumoraButtonIndex").toInt();
        // An index outside the list is skipped and its slot stays empty. Two buttons with indexes
        // 0 and 2 would give a text and an empty string, which then fails the comparison.
        if (index >= 0 && index < texts.size())
            texts[index] = button->text();
    }
    return texts;
}

// The match is exact and the first hit wins; null means that no button has this title. The box
// keeps ownership of the button.
QAbstractButton* buttonTitled(const QMessageBox& box, const QString& title)
{
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// Answers the next modal dialog once the event loop shows it.
void whenModal(std::function<void(QWidget*)> answer)
{
    // A zero timer fires only once an event loop runs, which is the loop of the modal dialog
    // opened next. So whenModal must be called before the blocking call, never after it.
    QTimer::singleShot(0, qApp, [answer = std::move(answer)] {
        QWidget* modal = QApplication::activeModalWidget();
        // QVERIFY returns from the lambda alone: the failure is recorded, but the test function
        // that queued the answer goes on.
        QVERIFY(modal != nullptr);
        answer(modal);
    });
}

// accept() is protected in QFileDialog; the dialog's own button reaches it as a slot.
void accept(QFileDialog& panel)
{
    // Caller and panel share a thread, so the slot runs directly and the panel has already decided
    // when this returns. The call gives false if no slot of that name is found.
    QVERIFY(QMetaObject::invokeMethod(&panel, "accept"));
}

} // namespace

// The real alerts and panels, set up and answered offscreen.
class TestDialogWidgets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs initTestCase once before the other slots, and a _data slot before the test it
    // feeds.
    void initTestCase();
    void alertBoxShowsTheSpec_data();
    void alertBoxShowsTheSpec();
    void alertTextsStayPlain();
    void answerIsTheClickedButton_data();
    void answerIsTheClickedButton();
    void realAlertReturnsThePressedButton();

    void openPanelChooses_data();
    void openPanelChooses();
    void openPanelOptions();
    void savePanelPaths_data();
    void savePanelPaths();
    void savePanelOptions();
    void realPanelsReturnTheChoiceOrNothing();

    void extensionHelpers_data();
    void extensionHelpers();

private:
    // Only composes the path and does not ask whether the item exists, which the row with a
    // missing item needs.
    QString fixture(const QString& name) const { return QDir(dir_.path()).filePath(name); }
    // The folder and its content are removed when the test object is destroyed.
    QTemporaryDir dir_;
};

// Creates the names that the rows refer to. "gone.tracev3" must stay absent, since the row
// "missing item" relies on it. The two archive folders differ in more than case, so both can exist
// on a file system that ignores case.
void TestDialogWidgets::initTestCase()
{
    // A failure in initTestCase keeps Qt Test from running the test functions, so none of them
    // works on a folder that could not be created.
    QVERIFY(dir_.isValid());
    const QDir root(dir_.path());
    for (const QString& folder : {u"X.logarchive"_s, u"plain"_s, u".hidden"_s, u"Y.LOGARCHIVE"_s})
        QVERIFY(root.mkpath(folder));
    for (const QString& file : {u"a.tracev3"_s, u"notes.txt"_s, u"s.plist"_s}) {
        QFile f(root.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
}

// "buttons" is what the spec asks for and "shown" what the box has. They differ only in the last
// row, where an empty list must still give an OK button, as a box needs something to close it.
void TestDialogWidgets::alertBoxShowsTheSpec_data()
{
    QTest::addColumn<AlertSpec::Style>("style");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("escape");

    QTest::newRow("critical OK") << AlertSpec::Style::Critical << QStringList{u"OK"_s}
                                 << QMessageBox::Critical << QStringList{u"OK"_s} << u"OK"_s;
    QTest::newRow("warning with cancel")
        << AlertSpec::Style::Warning << QStringList{u"Replace"_s, u"Cancel"_s} << QMessageBox::Warning
        << QStringList{u"Replace"_s, u"Cancel"_s} << u"Cancel"_s;
    QTest::newRow("informational three")
        << AlertSpec::Style::Informational << QStringList{u"Download"_s, u"Skip"_s, u"Later"_s}
        << QMessageBox::Information << QStringList{u"Download"_s, u"Skip"_s, u"Later"_s} << u"Later"_s;
    QTest::newRow("no buttons get OK") << AlertSpec::Style::Critical << QStringList{} << QMessageBox::Critical
                                       << QStringList{u"OK"_s} << u"OK"_s;
}

void TestDialogWidgets::alertBoxShowsTheSpec()
{
    QFETCH(AlertSpec::Style, style);
    QFETCH(QStringList, buttons);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QStringList, shown);
    QFETCH(QString, escape);

    const AlertSpec spec{
        style, u"An error occurred:"_s, u"log command returned error number 1"_s, buttons, {}};
    const auto box = makeAlertBox(nullptr, spec);
    QCOMPARE(box->icon(), icon);
    QCOMPARE(box->text(), spec.messageText);
    QCOMPARE(box->informativeText(), spec.informativeText);
    QCOMPARE(buttonTextsByIndex(*box), shown);
    // The first button of the list is the one that Return presses. constFirst() needs a list that
    // is not empty, and each row names at least one shown button.
    QCOMPARE(box->defaultButton()->text(), shown.constFirst());
    QCOMPARE(box->escapeButton()->text(), escape);
    // The box has to block input to other windows even when it is opened with show() instead of
    // exec().
    QVERIFY(box->windowModality() != Qt::NonModal);
}

// Messages can contain characters that look like markup. With Qt's automatic format detection the
// tags would vanish from the text, so both labels must be set to plain text.
void TestDialogWidgets::alertTextsStayPlain()
{
    const AlertSpec spec{
        AlertSpec::Style::Critical, u"<b>bold</b>"_s, u"<i>message</i> & more"_s, {u"OK"_s}, {}};
    const auto box = makeAlertBox(nullptr, spec);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    // QMessageBox has no accessor for the label of its informative text, so it is found by the
    // object name Qt gives it. The size check comes first because constFirst() must not be called
    // on an empty list, and it also reveals a changed name.
    const QList<QLabel*> labels = box->findChildren<QLabel*>(u"qt_msgbox_informativelabel"_s);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.constFirst()->textFormat(), Qt::PlainText);
    QCOMPARE(labels.constFirst()->text(), spec.informativeText);
}

void TestDialogWidgets::answerIsTheClickedButton_data()
{
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("click"); // empty: the box is closed without a button
    QTest::addColumn<int>("answer");
    QTest::newRow("only OK") << QStringList{u"OK"_s} << u"OK"_s << 0;
    QTest::newRow("second of two") << QStringList{u"Replace"_s, u"Cancel"_s} << u"Cancel"_s << 1;
    QTest::newRow("middle of three") << QStringList{u"A"_s, u"B"_s, u"C"_s} << u"B"_s << 1;
    // Cancel wins over position: it is at index 0 here, so closing answers 0 although "Go" comes
    // last.
    QTest::newRow("closed, cancel present") << QStringList{u"Cancel"_s, u"Go"_s} << QString() << 0;
    // With no Cancel in the list the last button stands for closing, so "Later" at index 1 is the
    // answer.
    QTest::newRow("closed, no cancel") << QStringList{u"Update"_s, u"Later"_s} << QString() << 1;
}

void TestDialogWidgets::answerIsTheClickedButton()
{
    QFETCH(QStringList, buttons);
    QFETCH(QString, click);
    QFETCH(int, answer);
    const auto box = makeAlertBox(nullptr, AlertSpec{AlertSpec::Style::Warning, u"m"_s, {}, buttons, {}});
    // show() returns at once, unlike exec(). The click or close below is handled synchronously, so
    // the answer can be read straight after it without a nested event loop.
    box->show();
    if (click.isEmpty()) {
        // Closing the box counts as its escape button, so alertAnswer still finds a button to
        // report.
        box->close();
    } else {
        QAbstractButton* button = buttonTitled(*box, click);
        QVERIFY(button != nullptr);
        button->click();
    }
    QCOMPARE(alertAnswer(*box), answer);
}

void TestDialogWidgets::realAlertReturnsThePressedButton()
{
    // Null removes any installed replacement, so that dialogs() opens real widgets for whenModal
    // to find.
    setDialogs(nullptr);
    QWidget parent;
    parent.show();
    // Queued first, because runAlert does not return until the box is answered. Pressing "No", the
    // second of the two buttons, gives the answer 1.
    whenModal([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box != nullptr);
        QCOMPARE(box->text(), u"Question"_s);
        buttonTitled(*box, u"No"_s)->click();
    });
    const int answer = dialogs().runAlert(
        &parent, AlertSpec{AlertSpec::Style::Informational, u"Question"_s, {}, {u"Yes"_s, u"No"_s}, {}});
    QCOMPARE(answer, 1);
}

// "chosen" tells whether accepting the item ends the panel. When it is false the panel stays open,
// and if the item is a folder the panel moves into it.
void TestDialogWidgets::openPanelChooses_data()
{
    QTest::addColumn<bool>("files");
    QTest::addColumn<bool>("folders");
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("chosen");

    const QStringList source{u"logarchive"_s, u"tracev3"_s};
    QTest::newRow("source: logarchive folder") << true << true << source << u"X.logarchive"_s << true;
    QTest::newRow("source: extension in capitals") << true << true << source << u"Y.LOGARCHIVE"_s << true;
    QTest::newRow("source: tracev3 file") << true << true << source << u"a.tracev3"_s << true;
    QTest::newRow("source: other file") << true << true << source << u"notes.txt"_s << false;
    // Folders may be chosen here, yet "plain" has none of the allowed extensions, so it is opened
    // for browsing instead of being returned.
    QTest::newRow("source: plain folder is entered") << true << true << source << u"plain"_s << false;
    // Folders may not be chosen here, but a folder with an allowed extension counts as a file, as
    // packages do. With "plist" as the only type, the same folder is merely entered, as a later
    // row shows.
    QTest::newRow("archive only: package folder")
        << true << false << QStringList{u"logarchive"_s} << u"X.logarchive"_s << true;
    QTest::newRow("plist: file") << true << false << QStringList{u"plist"_s} << u"s.plist"_s << true;
    QTest::newRow("plist: other file") << true << false << QStringList{u"plist"_s} << u"notes.txt"_s << false;
    QTest::newRow("plist: folder is entered")
        << true << false << QStringList{u"plist"_s} << u"X.logarchive"_s << false;
    QTest::newRow("folders only: folder") << false << true << QStringList{} << u"plain"_s << true;
    QTest::newRow("folders only: hidden folder") << false << true << QStringList{} << u".hidden"_s << true;
    QTest::newRow("folders only: file refused") << false << true << QStringList{} << u"a.tracev3"_s << false;
    QTest::newRow("any file") << true << false << QStringList{} << u"notes.txt"_s << true;
    QTest::newRow("any file: folder is entered") << true << false << QStringList{} << u"plain"_s << false;
    QTest::newRow("missing item") << true << true << source << u"gone.tracev3"_s << false;
}

void TestDialogWidgets::openPanelChooses()
{
    QFETCH(bool, files);
    QFETCH(bool, folders);
    QFETCH(QStringList, types);
    QFETCH(QString, item);
    QFETCH(bool, chosen);

    OpenPanelSpec spec;
    spec.canChooseFiles = files;
    spec.canChooseDirectories = folders;
    spec.showsHiddenFiles = true;
    spec.allowedFileTypes = types;
    const auto panel = makeOpenPanel(nullptr, spec);
    // The folder is set before the item is selected, so the panel already shows the place where
    // the item lies.
    panel->setDirectory(dir_.path());
    panel->selectFile(fixture(item));
    // Taken from the disk and not from a column, so it follows what initTestCase created.
    const bool missing = !QFileInfo::exists(fixture(item));
    bool warned = false;
    if (missing) {
        // The dialog says that the item does not exist, in a message box of its own.
        whenModal([&warned](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box != nullptr);
            warned = true;
            box->close();
        });
    }
    accept(*panel);
    // For the missing item this proves that the message box came up during accept(), which sets
    // the flag through the captured reference. For the other rows both values are false.
    QCOMPARE(warned, missing);

    if (chosen) {
        QCOMPARE(panel->result(), int(QDialog::Accepted));
        QCOMPARE(chosenPath(*panel), std::optional<QString>(fixture(item)));
    } else {
        // A panel that is still open has not been given the Accepted result, so this check covers
        // both staying open and entering a folder.
        QVERIFY(panel->result() != QDialog::Accepted);
        QCOMPARE(chosenPath(*panel), std::nullopt);
        // A refused folder must have become the panel's current directory. Absolute paths are
        // compared so that the spelling of the two directories does not matter.
        if (QFileInfo(fixture(item)).isDir())
            QCOMPARE(QDir(panel->directory()).absolutePath(), QDir(fixture(item)).absolutePath());
    }
}

void TestDialogWidgets::openPanelOptions()
{
    OpenPanelSpec spec;
    spec.canChooseDirectories = true;
    spec.showsHiddenFiles = true;
    spec.allowedFileTypes = {u"logarchive"_s, u"tracev3"_s};
    spec.title = u"Choose a source"_s;
    const auto panel = makeOpenPanel(nullptr, spec);
    // The mode stays ExistingFile although folders are allowed. In this mode QFileDialog itself
    // enters a folder instead of returning it, so accepting one depends on the panel's own
    // handling.
    QCOMPARE(panel->fileMode(), QFileDialog::ExistingFile);
    // Selecting and accepting from code, as these tests do, needs Qt's own widget dialog and not
    // the one of the platform.
    QVERIFY(panel->testOption(QFileDialog::DontUseNativeDialog));
    QVERIFY(panel->filter().testFlag(QDir::Hidden));
    QCOMPARE(panel->nameFilters(), QStringList{nameFilterFor(spec.allowedFileTypes)});
    QCOMPARE(panel->windowTitle(), spec.title);

    const auto quiet = makeOpenPanel(nullptr, OpenPanelSpec{});
    QVERIFY(!quiet->filter().testFlag(QDir::Hidden));
}

// "typed" is the name entered and "expected" the name returned, both relative to the temporary
// folder.
void TestDialogWidgets::savePanelPaths_data()
{
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected"); // empty: the panel stays open
    QTest::newRow("suffix added") << QStringList{u"plist"_s} << u"export"_s << u"export.plist"_s;
    QTest::newRow("suffix kept, any case")
        << QStringList{u"plist"_s} << u"export.PLIST"_s << u"export.PLIST"_s;
    // "log" is neither of the two types, so the first one is appended and the typed suffix stays:
    // "report.log" becomes "report.log.text".
    QTest::newRow("other suffix gets the first type")
        << QStringList{u"text"_s, u"txt"_s} << u"report.log"_s << u"report.log.text"_s;
    QTest::newRow("second type kept") << QStringList{u"text"_s, u"txt"_s} << u"r.txt"_s << u"r.txt"_s;
    QTest::newRow("new logarchive") << QStringList{u"logarchive"_s} << u"Copy"_s << u"Copy.logarchive"_s;
    // This folder exists, yet it is returned as the target and not entered. Nothing in the test
    // answers a question box, so accept() has to finish without showing one.
    QTest::newRow("existing logarchive is the item")
        << QStringList{u"logarchive"_s} << u"X.logarchive"_s << u"X.logarchive"_s;
    QTest::newRow("no types") << QStringList{} << u"notes"_s << u"notes"_s;
    // The type is added before folders are considered: "plain" turns into "plain.png", which does
    // not exist. Without types, as in the next row, the name still means the folder and the panel
    // enters it.
    QTest::newRow("folder name gets the type") << QStringList{u"png"_s} << u"plain"_s << u"plain.png"_s;
    QTest::newRow("plain folder is entered") << QStringList{} << u"plain"_s << QString();
}

void TestDialogWidgets::savePanelPaths()
{
    QFETCH(QStringList, types);
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    SavePanelSpec spec;
    spec.allowedFileTypes = types;
    const auto panel = makeSavePanel(nullptr, spec);
    panel->setDirectory(dir_.path());
    // A bare name is resolved against the panel's directory, so setDirectory has to come first.
    panel->selectFile(typed);
    accept(*panel);
    if (expected.isEmpty()) {
        QVERIFY(panel->result() != QDialog::Accepted);
        QCOMPARE(chosenPath(*panel), std::nullopt);
    } else {
        QCOMPARE(panel->result(), int(QDialog::Accepted));
        QCOMPARE(chosenPath(*panel), std::optional<QString>(fixture(expected)));
    }
}

void TestDialogWidgets::savePanelOptions()
{
    SavePanelSpec spec;
    spec.canCreateDirectories = false;
    spec.allowedFileTypes = {u"png"_s};
    spec.suggestedName = u"Lumora_2021-01-01"_s;
    spec.title = u"Save as PNG file"_s;
    const auto panel = makeSavePanel(nullptr, spec);
    QCOMPARE(panel->acceptMode(), QFileDialog::AcceptSave);
    // ReadOnly is the QFileDialog option that takes away the creation of folders, so it must be
    // set exactly when the spec forbids that.
    QVERIFY(panel->testOption(QFileDialog::ReadOnly));
    QCOMPARE(panel->defaultSuffix(), u"png"_s);
    QCOMPARE(panel->windowTitle(), spec.title);
    // The suggested name has no suffix, so the default suffix completes it. value(0) yields an
    // empty string for an empty list, which fails the comparison instead of reading out of range.
    QCOMPARE(QFileInfo(panel->selectedFiles().value(0)).fileName(), u"Lumora_2021-01-01.png"_s);

    const auto folders = makeSavePanel(nullptr, SavePanelSpec{});
    QVERIFY(!folders->testOption(QFileDialog::ReadOnly));
}

void TestDialogWidgets::realPanelsReturnTheChoiceOrNothing()
{
    setDialogs(nullptr);
    const QString item = fixture(u"a.tracev3"_s);
    // The path is captured by value because the lambda runs later, inside the panel's event loop.
    whenModal([item](QWidget* modal) {
        auto* panel = qobject_cast<QFileDialog*>(modal);
        QVERIFY(panel != nullptr);
        panel->selectFile(item);
        accept(*panel);
    });
    OpenPanelSpec open;
    open.canChooseDirectories = true;
    open.allowedFileTypes = {u"logarchive"_s, u"tracev3"_s};
    QCOMPARE(dialogs().runOpenPanel(nullptr, open), std::optional<QString>(item));

    // The first answer was used up by the open panel, so this one meets the save panel. Rejecting
    // it must give no path at all, not an empty one.
    whenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QCOMPARE(dialogs().runSavePanel(nullptr, SavePanelSpec{}), std::nullopt);
}

void TestDialogWidgets::extensionHelpers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("fixed");
    QTest::newRow("match") << u"/a/b.png"_s << QStringList{u"png"_s} << true << u"/a/b.png"_s;
    QTest::newRow("case") << u"/a/b.PnG"_s << QStringList{u"png"_s} << true << u"/a/b.PnG"_s;
    QTest::newRow("none") << u"/a/b"_s << QStringList{u"png"_s} << false << u"/a/b.png"_s;
    QTest::newRow("other") << u"/a/b.jpg"_s << QStringList{u"png"_s} << false << u"/a/b.jpg.png"_s;
    // Only the last extension is looked at. It is "txt" here, so the earlier "png" does not count
    // and another one is appended.
    QTest::newRow("last extension counts")
        << u"/a/b.png.txt"_s << QStringList{u"png"_s} << false << u"/a/b.png.txt.png"_s;
    // With no types nothing matches, so the check is false, yet the path is left alone because
    // there is no type to append.
    QTest::newRow("any type") << u"/a/b.jpg"_s << QStringList{} << false << u"/a/b.jpg"_s;
    // A dot in a folder's name is no extension of the file: "b" has none and gets ".png".
    QTest::newRow("dot in folder") << u"/a.png/b"_s << QStringList{u"png"_s} << false << u"/a.png/b.png"_s;
}

void TestDialogWidgets::extensionHelpers()
{
    QFETCH(QString, path);
    QFETCH(QStringList, types);
    QFETCH(bool, allowed);
    QFETCH(QString, fixed);
    QCOMPARE(hasAllowedExtension(path, types), allowed);
    QCOMPARE(withAllowedExtension(path, types), fixed);
}

// The macro supplies main() with the application object that widgets need. The .moc file is
// included after it because a class with Q_OBJECT is defined in this .cpp file.
QTEST_MAIN(TestDialogWidgets)
#include "test_dialog_widgets.moc"
