/*
 * Tests the help from three sides: the PDF among the resources, the generator run as a separate
 * process, and the window that displays the document. initTestCase() loads the PDF once and keeps
 * its text in members that the content tests share. The window tests let a controller load its own
 * document and use the shared one only for comparison.
 */
#include "help_window/help_window.h"

#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfView>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace lumora;

namespace {

const QString kHelpPath = u":/LumoraHelp.pdf"_s;

// The line break after each page keeps the last word of one page from running into the first word
// of the next.
QString allText(QPdfDocument& document)
{
    QString text;
    for (int page = 0; page < document.pageCount(); ++page)
        text += document.getAllText(page).text() + u'\n';
    return text;
}

} // namespace

// The bundled help document and the window that shows it.
class HelpWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void resourceLookup_data();
    void resourceLookup();
    void helpIsAReadableMultiPagePdf();
    void helpNamesEveryStyleLetter_data();
    void helpNamesEveryStyleLetter();
    void helpCoversTheTopicsAUserNeeds_data();
    void helpCoversTheTopicsAUserNeeds();
    void everyTopicStartsAPage();
    void generatorRefusesBadInput_data();
    void generatorRefusesBadInput();
    void everyAppearanceLoadsTheDocumentAfresh();
    void missingResourceLeavesTheViewEmpty();
    void everyCallMakesANewWindow();

private:
    QPdfDocument help_;
    QString helpText_;
};

// When a check fails here, QtTest runs none of the other tests, so they can rely on a loaded
// document and its text.
void HelpWindowTest::initTestCase()
{
    QVERIFY2(QFile::exists(kHelpPath), "the help document is not among the resources");
    QCOMPARE(help_.load(kHelpPath), QPdfDocument::Error::None);
    helpText_ = allText(help_);
}

void HelpWindowTest::resourceLookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("path");

    QTest::newRow("the help") << u"LumoraHelp"_s << u"pdf"_s << kHelpPath;
    QTest::newRow("another type") << u"LumoraHelp"_s << u"txt"_s << QString();
    QTest::newRow("missing name") << u"NoSuchHelp"_s << u"pdf"_s << QString();
    // Without the early return for an empty name, the lookup would go on to try ":/.pdf".
    QTest::newRow("empty name") << QString() << u"pdf"_s << QString();
}

void HelpWindowTest::resourceLookup()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QString, path);
    QCOMPARE(pathForResource(name, type), path);
}

void HelpWindowTest::helpIsAReadableMultiPagePdf()
{
    QCOMPARE(help_.status(), QPdfDocument::Status::Ready);
    QVERIFY2(help_.pageCount() >= 8, qPrintable(u"only %1 pages"_s.arg(help_.pageCount())));
    QCOMPARE(help_.metaData(QPdfDocument::MetaDataField::Title).toString(), u"Lumora Help"_s);

    // Body text at a readable size on a full page: a page size given to the layout
    // instead of the writer shrinks the text to a fraction of a point.
    const QSizeF page = help_.pagePointSize(1);
    // The limits leave room for different paper: A4 is about 595 by 842 points and US Letter 612
    // by 792, and both pass.
    QVERIFY(page.width() > 500 && page.height() > 700);
    // Pages count from 0, so this takes twelve characters from position 60 of the second page as a
    // sample of the body text.
    const QPdfSelection words = help_.getSelectionAtIndex(1, 60, 12);
    QVERIFY(words.isValid());
    const qreal lineHeight = words.boundingRectangle().height();
    QVERIFY2(lineHeight > 7 && lineHeight < 30, qPrintable(u"text %1 points high"_s.arg(lineHeight)));
}

void HelpWindowTest::helpNamesEveryStyleLetter_data()
{
    QTest::addColumn<QString>("letter");
    // "t" and "T" are separate rows because the search is case-sensitive; one entry cannot satisfy
    // both.
    for (const char* letter : {"h", "d", "t", "T", "f", "r", "g", "b"})
        QTest::newRow(letter) << QString::fromLatin1(letter);
}

// The letter must stand at the start of the text or after white space, so " d — day" counts as an
// entry for "d" while "and — day" does not.
void HelpWindowTest::helpNamesEveryStyleLetter()
{
    QFETCH(QString, letter);
    // Each letter has its own entry: the letter alone, a dash, then what it does.
    const QRegularExpression entry(u"(^|\\s)"_s + letter + u"\\s+—\\s+\\S"_s);
    QVERIFY2(helpText_.contains(entry), qPrintable(u"no entry for the letter "_s + letter));
}

void HelpWindowTest::helpCoversTheTopicsAUserNeeds_data()
{
    QTest::addColumn<QString>("phrase");
    // These are plain texts, not patterns: "(a+)+$" must appear in the help exactly so. The
    // comparison is case-sensitive and runs on text with single spaces, so a phrase with a double
    // space or a line break could never match.
    const char* phrases[] = {
        "Get Log",
        "Now",
        "stepper",
        "631152000.0",
        "logarchive",
        "tracev3",
        "--predicate",
        "TimeMachineBasic",
        "processID = 0",
        "0hr 2g 6b 9b 4r 10",
        "21 is \"source\"",
        "containment",
        "regular expression",
        "(a+)+$",
        "Limit entries shown",
        "Show Activities",
        "Get Debug",
        "CSV",
        "RTF",
        "Open Chart",
        "Ctrl-click",
        "Catalogue",
        "Analyse",
        "log show --last 2",
        "admin user",
        "24-hour",
        "libexec/lumora/log",
        "/var/db/diagnostics",
        "/var/db/uuidtext",
        "lumora-loggen",
        "feeder",
    };
    for (const char* phrase : phrases)
        QTest::newRow(phrase) << QString::fromUtf8(phrase);
}

void HelpWindowTest::helpCoversTheTopicsAUserNeeds()
{
    QFETCH(QString, phrase);
    // Line breaks in the extracted text fall anywhere; compare with single spaces.
    const QString flat = QString(helpText_).replace(u'\n', u' ').simplified();
    QVERIFY2(flat.contains(phrase), qPrintable(u"the help never mentions "_s + phrase));
}

// Compares the headings of the Markdown source with the opening words of the PDF's pages. A topic
// may run over several pages, so there can be more pages than topics. Heading text is compared
// literally, so Markdown marks inside a heading would have to appear on the page too.
void HelpWindowTest::everyTopicStartsAPage()
{
    // With LUMORA_SOURCE_DIR unset the path becomes "/help/lumora_help.md", and the test normally
    // stops at the open check.
    QFile source(qEnvironmentVariable("LUMORA_SOURCE_DIR") + u"/help/lumora_help.md"_s);
    QVERIFY(source.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList topics;
    // Only first-level headings count: "## Details" has "#" where the space is expected. mid(2)
    // drops the "# " prefix.
    for (const QByteArray& line : source.readAll().split('\n')) {
        if (line.startsWith("# "))
            topics << QString::fromUtf8(line.mid(2)).simplified();
    }
    // An empty list would let the final loop pass without checking anything.
    QVERIFY(topics.size() >= 8);

    QStringList pageStarts;
    // Flattening the line breaks lets a heading that wraps on the page still match its single
    // source line.
    for (int page = 0; page < help_.pageCount(); ++page)
        pageStarts << help_.getAllText(page).text().replace(u'\n', u' ').simplified();
    for (const QString& topic : topics) {
        const bool startsAPage = std::any_of(pageStarts.cbegin(), pageStarts.cend(),
                                             [&](const QString& text) { return text.startsWith(topic); });
        QVERIFY2(startsAPage, qPrintable(u"no page begins with "_s + topic));
    }
}

// Exit status 2 goes with a wrong number of arguments, 1 with an input that cannot be read.
void HelpWindowTest::generatorRefusesBadInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::newRow("no arguments") << QStringList() << 2 << u"usage"_s;
    QTest::newRow("output missing") << QStringList{u"in.md"_s} << 2 << u"usage"_s;
    QTest::newRow("unreadable input")
        << QStringList{u"/nonexistent/help.md"_s, u"OUT"_s} << 1 << u"cannot read /nonexistent/help.md"_s;
}

void HelpWindowTest::generatorRefusesBadInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString output = folder.filePath(u"out.pdf"_s);
    // The rows are written before the temporary folder exists, so "OUT" stands in for the output
    // path. The replacement works on substrings, so no other argument may contain those capitals.
    arguments.replaceInStrings(u"OUT"_s, output);

    QProcess generator;
    generator.start(QString::fromUtf8(LUMORA_HELP_GENERATOR), arguments);
    // Waits without a time limit; the result is also false when the program could not be started.
    QVERIFY(generator.waitForFinished(-1));
    // The exit code has a meaning only after a normal exit, so this is checked first.
    QCOMPARE(generator.exitStatus(), QProcess::NormalExit);
    QCOMPARE(generator.exitCode(), status);
    QVERIFY(QString::fromUtf8(generator.readAllStandardError()).contains(message));
    QVERIFY(!QFileInfo::exists(output));
}

void HelpWindowTest::everyAppearanceLoadsTheDocumentAfresh()
{
    HelpWindowController controller;
    const HelpViewController& view = controller.viewController();
    QVERIFY(!view.thePDFDocument);

    controller.showWindow();
    QVERIFY(view.thePDFDocument);
    QCOMPARE(view.thePDFDocument->status(), QPdfDocument::Status::Ready);
    QCOMPARE(view.thePDFDocument->pageCount(), help_.pageCount());
    QVERIFY(view.helpPDFView);
    QCOMPARE(view.helpPDFView->document(), view.thePDFDocument.get());
    QCOMPARE(view.helpPDFView->zoomMode(), QPdfView::ZoomMode::FitToWidth);
    // Kept for its address alone, since the second appearance deletes this document. The new
    // document is created while the old one still exists, so the two addresses cannot coincide.
    const QPdfDocument* first = view.thePDFDocument.get();

    controller.window()->hide();
    controller.showWindow();
    QVERIFY(view.thePDFDocument.get() != first);
    QCOMPARE(view.helpPDFView->document(), view.thePDFDocument.get());
    QCOMPARE(view.thePDFDocument->status(), QPdfDocument::Status::Ready);
}

void HelpWindowTest::missingResourceLeavesTheViewEmpty()
{
    HelpWindowController controller;
    // The name has to change before showWindow(), because the lookup happens when the window
    // appears.
    controller.viewController().resourceName = u"NoSuchHelp"_s;
    controller.showWindow();
    const HelpViewController& view = controller.viewController();
    QVERIFY(!view.thePDFDocument);
    QVERIFY(view.helpPDFView);
    QCOMPARE(view.helpPDFView->document(), nullptr);
    // A failed lookup does not stop the window from opening; it simply has no document.
    QVERIFY(controller.window()->isVisible());
}

void HelpWindowTest::everyCallMakesANewWindow()
{
    const std::unique_ptr<WindowController> first = makeHelpWindowController();
    const std::unique_ptr<WindowController> second = makeHelpWindowController();
    first->showWindow();
    second->showWindow();
    QVERIFY(first->window() != second->window());
    // The factory returns the base type, so the cast confirms which controller it made.
    QVERIFY(qobject_cast<HelpWindowController*>(second.get()));
}

QTEST_MAIN(HelpWindowTest)
#include "test_help_window.moc"
