// The results view read through AT-SPI, as Orca reads it: the one test with a display.
// Run as it is, the program starts its own Xvfb on a free display and runs itself again
// under a D-Bus session (dbus-run-session), where the at-spi bus is started on demand; the
// second run shows a results view and has a reader (atspi_reader.py, through libatspi)
// read the line at the caret and the selection and move the caret.

#include "results_view/results_view.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace lumora;

namespace {

// Set in the run under the session, to the interpreter that can load libatspi's bindings.
constexpr const char* kInnerVariable = "LUMORA_ATSPI_PYTHON";

bool runsQuietly(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForStarted(10000) && process.waitForFinished(30000)
           && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Debian's interpreter first: a python3 earlier on PATH (a virtual environment) may not
// see the system's GObject bindings.
QString pythonWithAtspi()
{
    QStringList candidates{u"/usr/bin/python3"_s, QStandardPaths::findExecutable(u"python3"_s)};
    for (const QString& candidate : candidates) {
        if (!candidate.isEmpty() && QFileInfo(candidate).isExecutable()
            && runsQuietly(candidate, {u"-c"_s, u"import gi; gi.require_version('Atspi', '2.0'); "
                                                u"from gi.repository import Atspi"_s}))
            return candidate;
    }
    return {};
}

StyledText plain(const QString& text)
{
    StyledText styled;
    styled.append(text, TextColor::Standard);
    return styled;
}

} // namespace

// Outside the session: the packages, a display and a bus, and the run under them.
class AtSpiSessionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void readUnderXvfbAndASessionBus();
    void cleanupTestCase();

private:
    bool startXvfb();

    QString python_;
    std::unique_ptr<QProcess> xvfb_;
    QString display_;
};

void AtSpiSessionTest::initTestCase()
{
    QStringList missing;
    if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty())
        missing << u"xvfb"_s;
    if (QStandardPaths::findExecutable(u"dbus-run-session"_s).isEmpty())
        missing << u"dbus-daemon (dbus-run-session)"_s;
    // The session bus starts the accessibility bus by this service.
    if (QStandardPaths::locate(QStandardPaths::GenericDataLocation, u"dbus-1/services/org.a11y.Bus.service"_s)
            .isEmpty()
        && !QFileInfo::exists(u"/usr/share/dbus-1/services/org.a11y.Bus.service"_s))
        missing << u"at-spi2-core"_s;
    python_ = pythonWithAtspi();
    if (python_.isEmpty())
        missing << u"python3-gi and gir1.2-atspi-2.0"_s;
    if (!missing.isEmpty())
        QSKIP(qPrintable(u"AT-SPI test needs packages that are not installed (scripts/install-deps): "_s
                         + missing.join(u", "_s)));
    QVERIFY2(startXvfb(), "no Xvfb could be started on a free display");
}

// A display from a range of its own, beyond those people start by hand; one whose lock or
// socket exists is passed over, and a lost race for one goes on with the next.
bool AtSpiSessionTest::startXvfb()
{
    const int base = 400 + static_cast<int>(getpid() % 300);
    for (int attempt = 0; attempt < 40; ++attempt) {
        const int number = base + attempt;
        if (QFileInfo::exists(u"/tmp/.X%1-lock"_s.arg(number))
            || QFileInfo::exists(u"/tmp/.X11-unix/X%1"_s.arg(number)))
            continue;
        auto xvfb = std::make_unique<QProcess>();
        xvfb->setProcessChannelMode(QProcess::SeparateChannels);
        // -displayfd: Xvfb writes the number once it takes connections.
        xvfb->start(u"Xvfb"_s, {u":%1"_s.arg(number), u"-screen"_s, u"0"_s, u"1024x768x24"_s, u"-nolisten"_s,
                                u"tcp"_s, u"-displayfd"_s, u"1"_s});
        if (!xvfb->waitForStarted(10000))
            return false;
        const bool ready = QTest::qWaitFor(
            [&] { return xvfb->canReadLine() || xvfb->state() == QProcess::NotRunning; }, 30000);
        if (ready && xvfb->state() == QProcess::Running && xvfb->canReadLine()) {
            display_ = u":"_s + QString::fromLatin1(xvfb->readLine().trimmed());
            xvfb_ = std::move(xvfb);
            return true;
        }
        xvfb->kill();
        xvfb->waitForFinished(10000);
    }
    return false;
}

void AtSpiSessionTest::readUnderXvfbAndASessionBus()
{
    QProcess inner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kInnerVariable), python_);
    environment.insert(u"DISPLAY"_s, display_);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    // Qt registers with the bus without waiting for a screen reader to ask.
    environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    environment.remove(u"AT_SPI_BUS_ADDRESS"_s);
    // The accessibility bus puts its socket here; a folder of the run's own, private.
    const QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(u"dbus-run-session"_s, {u"--"_s, QCoreApplication::applicationFilePath()});
    QVERIFY(inner.waitForStarted(10000));
    const bool ended = QTest::qWaitFor([&] { return inner.state() == QProcess::NotRunning; }, 180000);
    if (!ended) {
        inner.kill();
        inner.waitForFinished(10000);
    }
    const QByteArray output = inner.readAll();
    std::fputs(output.constData(), stdout);
    QVERIFY2(ended, "the run under the session did not end");
    QCOMPARE(inner.exitStatus(), QProcess::NormalExit);
    QVERIFY2(inner.exitCode() == 0, "the run under the session failed (its output is above)");
}

void AtSpiSessionTest::cleanupTestCase()
{
    if (!xvfb_)
        return;
    xvfb_->terminate();
    if (!xvfb_->waitForFinished(10000)) {
        xvfb_->kill();
        xvfb_->waitForFinished(10000);
    }
}

// Under the session: the view, and the reader in a process of its own.
class AtSpiTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsTheCaretLineMovesTheCaretReadsTheSelection();
};

void AtSpiTest::readsTheCaretLineMovesTheCaretReadsTheSelection()
{
    const QString name = u"Log lines"_s;
    ResultsView view;
    view.setAccessibleName(name);
    view.resize(640, 240);
    const QString text = u"Fault in com.example.kernel\nTimeout talking to launchd\nsession 501 started\n"_s;
    view.setStyledText(plain(text));
    const qsizetype second = text.indexOf(u"Timeout"_s);
    const qsizetype selectedStart = text.indexOf(u"talking"_s);
    const qsizetype selectedEnd = selectedStart + 7;
    view.setSelection(Utf16Offset{selectedStart}, Utf16Offset{selectedEnd});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const qsizetype third = text.indexOf(u"session"_s);
    const qsizetype moveTo = third + 8;
    QProcess reader;
    reader.setProcessChannelMode(QProcess::SeparateChannels);
    reader.start(qEnvironmentVariable(kInnerVariable),
                 {QString::fromUtf8(LUMORA_ATSPI_READER), QString::number(QCoreApplication::applicationPid()),
                  name, QString::number(moveTo)});
    QVERIFY(reader.waitForStarted(10000));
    // The reader's questions are answered by this event loop, which the wait runs.
    const bool ended = QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 120000);
    const QByteArray errors = reader.readAllStandardError();
    QVERIFY2(ended, "the reader did not end");
    const QByteArray output = reader.readAllStandardOutput();
    QVERIFY2(reader.exitCode() == 0, (output + errors).constData());
    const QJsonObject report = QJsonDocument::fromJson(output).object();
    QVERIFY2(!report.isEmpty(), (output + errors).constData());

    const auto span = [](const QJsonObject& line) {
        return u"%1 [%2, %3)"_s.arg(line.value(u"text"_s).toString())
            .arg(line.value(u"start"_s).toInteger())
            .arg(line.value(u"end"_s).toInteger());
    };
    const auto expected = [](const QString& shown, qsizetype start, qsizetype end) {
        return u"%1 [%2, %3)"_s.arg(shown).arg(start).arg(end);
    };
    QCOMPARE(report.value(u"characters"_s).toInteger(), text.size());
    QCOMPARE(report.value(u"caret"_s).toInteger(), selectedEnd);
    QCOMPARE(span(report.value(u"caretLine"_s).toObject()),
             expected(u"Timeout talking to launchd\n"_s, second, third));
    const QJsonArray selections = report.value(u"selections"_s).toArray();
    QCOMPARE(selections.size(), 1);
    QCOMPARE(span(selections.at(0).toObject()), expected(u"talking"_s, selectedStart, selectedEnd));

    QVERIFY(report.value(u"moved"_s).toBool());
    QCOMPARE(report.value(u"caretAfterMove"_s).toInteger(), moveTo);
    QCOMPARE(span(report.value(u"lineAfterMove"_s).toObject()),
             expected(u"session 501 started\n"_s, third, text.size()));
    QCOMPARE(report.value(u"selectionsAfterMove"_s).toInteger(), 0);
    // The caret moved in the view itself, not only in what the reader was told.
    QCOMPARE(view.cursorPosition().value, moveTo);
    QVERIFY(!view.hasSelection());
}

int main(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet(kInnerVariable)) {
        QCoreApplication application(argc, argv);
        AtSpiSessionTest session;
        return QTest::qExec(&session, argc, argv);
    }
    QApplication application(argc, argv);
    AtSpiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_atspi.moc"
