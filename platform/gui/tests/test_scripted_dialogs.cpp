/*
 * Checks the dialogs that other tests put in place of the real ones. Answers are queued per kind
 * of dialog and each run call takes the next one, while the request and its parent window are
 * recorded for later inspection. ScopedScriptedDialogs makes such an object the one dialogs()
 * returns for as long as its scope lasts.
 */
#include "platform/scripted_dialogs.h"

#include <QTest>

using namespace lumora::platform;
using namespace Qt::StringLiterals;

// The test dialogs: queued answers, records of what was asked, the scoped install.
class TestScriptedDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersComeFromTheQueuesInOrder();
    void emptyQueuesAnswerFirstButtonAndCancel();
    void everyRequestIsRecorded();
    void scopedInstallRestoresTheRealDialogs();
};

void TestScriptedDialogs::answersComeFromTheQueuesInOrder()
{
    ScriptedDialogs dialogs;
    dialogs.queueAlertAnswer(1);
    dialogs.queueAlertAnswer(0);
    dialogs.queueOpenPanelAnswer(u"/tmp/a.logarchive"_s);
    // A queued nullopt is an answer too, a cancelled panel. It takes its turn in the queue and
    // must be used up before allAnswersUsed() becomes true.
    dialogs.queueOpenPanelAnswer(std::nullopt);
    dialogs.queueSavePanelAnswer(u"/tmp/out.plist"_s);
    QVERIFY(!dialogs.allAnswersUsed());

    const AlertSpec alert{AlertSpec::Style::Warning, u"m"_s, u"i"_s, {u"Yes"_s, u"No"_s}, {}};
    // The answers 1 and 0 come back in the order they were queued. The three kinds of dialog have
    // separate queues, so the panel answers queued in between do not disturb them.
    QCOMPARE(dialogs.runAlert(nullptr, alert), 1);
    QCOMPARE(dialogs.runAlert(nullptr, alert), 0);
    QCOMPARE(dialogs.runOpenPanel(nullptr, {}), std::optional<QString>(u"/tmp/a.logarchive"_s));
    QCOMPARE(dialogs.runOpenPanel(nullptr, {}), std::nullopt);
    QCOMPARE(dialogs.runSavePanel(nullptr, {}), std::optional<QString>(u"/tmp/out.plist"_s));
    QVERIFY(dialogs.allAnswersUsed());
}

// Without a queued answer the calls return at once: an alert gives index 0, its first button, and
// a panel gives nothing, as if cancelled.
void TestScriptedDialogs::emptyQueuesAnswerFirstButtonAndCancel()
{
    ScriptedDialogs dialogs;
    QCOMPARE(dialogs.runAlert(nullptr, AlertSpec{}), 0);
    QCOMPARE(dialogs.runOpenPanel(nullptr, {}), std::nullopt);
    QCOMPARE(dialogs.runSavePanel(nullptr, {}), std::nullopt);
}

void TestScriptedDialogs::everyRequestIsRecorded()
{
    ScriptedDialogs dialogs;
    QWidget parent;
    const AlertSpec first{AlertSpec::Style::Critical, u"An error occurred:"_s, u"boom"_s, {u"OK"_s}, {}};
    const AlertSpec second{AlertSpec::Style::Informational, u"Update"_s, {}, {u"Get"_s, u"Later"_s}, {}};
    OpenPanelSpec open;
    open.canChooseDirectories = true;
    open.allowedFileTypes = {u"logarchive"_s, u"tracev3"_s};
    SavePanelSpec save;
    save.allowedFileTypes = {u"png"_s};
    save.suggestedName = u"chart"_s;

    dialogs.runAlert(&parent, first);
    dialogs.runAlert(nullptr, second);
    dialogs.runOpenPanel(&parent, open);
    dialogs.runSavePanel(&parent, save);

    // Whole specs are compared, in the order of the calls. The extra parentheses keep the macro
    // from splitting its arguments at the comma inside the braces.
    QCOMPARE(dialogs.alertsAsked(), (std::vector<AlertSpec>{first, second}));
    // A null parent is recorded as well, so this list stays in step with the list of alerts.
    QCOMPARE(dialogs.alertParents(), (std::vector<const QWidget*>{&parent, nullptr}));
    QCOMPARE(dialogs.openPanelsAsked(), std::vector<OpenPanelSpec>{open});
    QCOMPARE(dialogs.savePanelsAsked(), std::vector<SavePanelSpec>{save});

    dialogs.clearRecords();
    QVERIFY(dialogs.alertsAsked().empty());
    QVERIFY(dialogs.openPanelsAsked().empty());
    QVERIFY(dialogs.savePanelsAsked().empty());
}

void TestScriptedDialogs::scopedInstallRestoresTheRealDialogs()
{
    {
        // The inner block ends the object's life before the last check, and it is the destructor
        // that brings the real dialogs back.
        ScopedScriptedDialogs scripted;
        QCOMPARE(&dialogs(), static_cast<Dialogs*>(&*scripted));
        scripted->queueAlertAnswer(2);
        // An empty queue would answer 0, so the 2 shows that the call through dialogs() reached
        // the scripted object.
        QCOMPARE(dialogs().runAlert(nullptr, AlertSpec{}), 2);
        QCOMPARE(scripted->alertsAsked().size(), std::size_t{1});
    }
    // The check is by type, since the real object has no address here to compare with.
    QVERIFY(dynamic_cast<ScriptedDialogs*>(&dialogs()) == nullptr);
}

QTEST_MAIN(TestScriptedDialogs)
#include "test_scripted_dialogs.moc"
