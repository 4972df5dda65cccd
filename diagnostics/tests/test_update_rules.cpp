/*
 * Tests the rules behind the update check: when a check is due, which responses are accepted,
 * which download addresses are trusted and what a received list leads to. The rules are called
 * directly with literal values and a settings store in memory, so no server is needed.
 * RecordingUser turns each reaction into a line of text, and the list tests compare the whole
 * sequence, so an extra alert fails as surely as a missing one or a changed order. The last test
 * drives an UpdateCheck whose addresses are off and expects silence.
 */
#include <diagnostics/update_check.h>
#include <platform/memory_settings_store.h>
#include <platform/property_list.h>
#include <settings/settings_keys.h>

#include <QTest>

using namespace Qt::StringLiterals;

namespace lumora::diagnostics {

namespace {

// The closing slash marks a folder, so a sibling such as downloads-evil doesn't share the prefix.
// trustedLocationWithoutSlash covers the form without it.
const QString kTrusted = u"https://trusted.example/downloads/"_s;

// Answers the offers in turn ("Download" for true) and records what was asked.
class RecordingUser final : public UpdateListUser {
public:
    // All reactions share one list, which keeps their order across kinds, for example that
    // "checked" comes before the offer.
    QStringList events;
    QList<bool> answers;

    void showErrorAlert(const QString& message) override { events << u"error: "_s + message; }
    void markUpdateChecked() override { events << u"checked"_s; }
    bool offerUpdate(const QString& messageText, const QString& informativeText) override
    {
        events << u"offer: "_s + messageText + u" | "_s + informativeText;
        // Once the answers run out, an offer counts as ignored. Rows with an empty answer list
        // rely on this, and takeFirst must not be called on an empty list.
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    void openWebPage(const QString& address) override { events << u"open: "_s + address; }
};

platform::PropertyListValue entry(const QString& name, const QString& version, const QString& url)
{
    return platform::PropertyListDict{{u"AppName"_s, name}, {u"Version"_s, version}, {u"URL"_s, url}};
}

// If writing fails the result is an empty body, which then shows up in a test as the error event
// for an unreadable list.
QByteArray listOf(const platform::PropertyListArray& entries)
{
    return platform::writePropertyListXml(platform::PropertyListValue(entries)).value_or(QByteArray());
}

// The running version is fixed at 1.0.0 in this text, so it must match the version that updateList
// passes to handleUpdateList. The bar stands between the two texts just as
// RecordingUser::offerUpdate writes it.
QString offerOf(const QString& version)
{
    return u"offer: An update to this app to version "_s + version
           + u" is available. | You are currently running Lumora version 1.0.0.\nPlease choose whether to "
             u"download this update now in your default browser."_s;
}

} // namespace

class TestUpdateRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void trustedDownload_data();
    void trustedDownload();
    void trustedLocationWithoutSlash();
    void schedule_data();
    void schedule();
    void acceptedResponse_data();
    void acceptedResponse();
    void updateList_data();
    void updateList();
    void updateListLimitedInSize();
    void addressesOffInThisBuild();
};

void TestUpdateRules::trustedDownload_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("trusted");

    QTest::newRow("under the trusted path") << u"https://trusted.example/downloads/Lumora-1.1.dmg"_s << true;
    QTest::newRow("deeper, with a query")
        << u"https://trusted.example/downloads/1.1/Lumora.dmg?x=1"_s << true;
    // Host names are compared without regard to case.
    QTest::newRow("host in capitals") << u"https://TRUSTED.example/downloads/a.dmg"_s << true;
    // 443 is the default port of https, so naming it changes nothing; port 8443 further down is
    // refused.
    QTest::newRow("explicit default port") << u"https://trusted.example:443/downloads/a.dmg"_s << true;
    // Dot segments are resolved before the comparison: x/../a.dmg becomes a.dmg, still under
    // downloads.
    QTest::newRow("dot segment that stays inside")
        << u"https://trusted.example/downloads/x/../a.dmg"_s << true;
    // Each of these contains the trusted location, which the containment rule accepted.
    QTest::newRow("trusted location in the query")
        << u"https://evil.example/?https://trusted.example/downloads/"_s << false;
    // Whatever stands before the @ is user info, so the host here is evil.example.
    QTest::newRow("trusted location as user name")
        << u"https://trusted.example@evil.example/downloads/"_s << false;
    // User info is refused even when the host and path are right.
    QTest::newRow("user info on the trusted host")
        << u"https://user:pw@trusted.example/downloads/a.dmg"_s << false;
    // The host must match as a whole; here the trusted name is only the beginning of a longer one.
    QTest::newRow("trusted host as a sub-domain")
        << u"https://trusted.example.evil.example/downloads/a"_s << false;
    QTest::newRow("trusted location in the path")
        << u"https://evil.example/https://trusted.example/downloads/a"_s << false;
    QTest::newRow("http") << u"http://trusted.example/downloads/a.dmg"_s << false;
    QTest::newRow("other scheme") << u"ftp://trusted.example/downloads/a.dmg"_s << false;
    QTest::newRow("other port") << u"https://trusted.example:8443/downloads/a.dmg"_s << false;
    // Shares the characters of the trusted path but not its folder: after "downloads" comes a
    // hyphen, not a slash.
    QTest::newRow("path beside the trusted one")
        << u"https://trusted.example/downloads-evil/a.dmg"_s << false;
    // Resolves to /admin/a, which lies outside the trusted folder.
    QTest::newRow("dot segments out of it") << u"https://trusted.example/downloads/../admin/a"_s << false;
    // %2e stands for a dot in either letter case, so this path also leads to /admin.
    QTest::newRow("encoded dot segments out of it")
        << u"https://trusted.example/downloads/%2e%2E/admin"_s << false;
    // %2f is an encoded slash. The path has no real slash after "downloads", yet would climb out
    // of the folder if it were decoded later.
    QTest::newRow("encoded slash") << u"https://trusted.example/downloads%2f..%2fadmin"_s << false;
    QTest::newRow("encoded backslash") << u"https://trusted.example/downloads/..%5cadmin"_s << false;
    QTest::newRow("the trusted path's parent") << u"https://trusted.example/"_s << false;
    // The closing dot makes the host a different text from the trusted one, and that is enough to
    // refuse it.
    QTest::newRow("host with a trailing dot") << u"https://trusted.example./downloads/a.dmg"_s << false;
    // A port must be a number, so this doesn't parse as a URL.
    QTest::newRow("not a URL") << u"https://trusted.example:port/downloads/"_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("relative") << u"/downloads/a.dmg"_s << false;
}

void TestUpdateRules::trustedDownload()
{
    QFETCH(QString, url);
    QFETCH(bool, trusted);
    QCOMPARE(isTrustedDownloadUrl(url, kTrusted), trusted);
}

void TestUpdateRules::trustedLocationWithoutSlash()
{
    const QString trusted = u"https://trusted.example/downloads"_s;
    // Without a closing slash the trusted location itself is accepted, as is anything below it
    // after a slash. The X two lines down continues the last name instead, so it is refused.
    QVERIFY(isTrustedDownloadUrl(u"https://trusted.example/downloads"_s, trusted));
    QVERIFY(isTrustedDownloadUrl(u"https://trusted.example/downloads/a.dmg"_s, trusted));
    QVERIFY(!isTrustedDownloadUrl(u"https://trusted.example/downloadsX/a.dmg"_s, trusted));
    // The trusted location has to be https as well. Host and path would fit here; only its scheme
    // rules it out.
    QVERIFY(
        !isTrustedDownloadUrl(u"https://trusted.example/downloads/a.dmg"_s, u"http://trusted.example/"_s));
}

void TestUpdateRules::schedule_data()
{
    QTest::addColumn<QVariant>("noUpdateCheck"); // invalid: absent
    // Seconds relative to the launch, negative for the past; schedule() adds the launch time.
    QTest::addColumn<QVariant>("lastCheck");
    QTest::addColumn<QVariant>("interval");
    QTest::addColumn<bool>("started");
    QTest::addColumn<double>("writtenInterval");

    const QVariant absent;
    QTest::newRow("first launch: no keys") << absent << absent << absent << true << 43200.0;
    QTest::newRow("1000 s ago, default interval")
        << absent << QVariant(-1000.0) << absent << false << 43200.0;
    // 13 hours are 46800 s, more than the default interval of 43200 s.
    QTest::newRow("13 hours ago") << absent << QVariant(-13 * 3600.0) << absent << true << 43200.0;
    // More than the interval must have passed; being equal to it is not enough.
    QTest::newRow("exactly the interval ago: not yet")
        << absent << QVariant(-43200.0) << absent << false << 43200.0;
    QTest::newRow("switched off") << QVariant(true) << absent << absent << false << 43200.0;
    QTest::newRow("switched on explicitly")
        << QVariant(false) << QVariant(-50000.0) << absent << true << 43200.0;
    // An interval below one second is replaced by the default, and the default is written back.
    // The next row shows that exactly 1 s is kept.
    QTest::newRow("interval 0.5 s is 12 hours")
        << absent << QVariant(-1000.0) << QVariant(0.5) << false << 43200.0;
    QTest::newRow("interval 1 s kept") << absent << QVariant(-2.0) << QVariant(1.0) << true << 1.0;
    // Six days are 518400 s, short of the 604800 s in a week.
    QTest::newRow("a week") << absent << QVariant(-86400.0 * 6) << QVariant(86400.0 * 7) << false
                            << 86400.0 * 7;
    // The time passed is -5000 s, which is less than the interval, so nothing starts.
    QTest::newRow("last check in the future") << absent << QVariant(5000.0) << absent << false << 43200.0;
}

void TestUpdateRules::schedule()
{
    QFETCH(QVariant, noUpdateCheck);
    QFETCH(QVariant, lastCheck);
    QFETCH(QVariant, interval);
    QFETCH(bool, started);
    QFETCH(double, writtenInterval);
    // Far from zero, so that a missing date, which reads as 0.0, lies much further back than the
    // interval.
    const double launch = 800000000.0;
    platform::MemorySettingsStore store;
    // Keys are written only for valid variants, because an absent key and a stored false or zero
    // are separate cases.
    if (noUpdateCheck.isValid())
        store.writeBool(keys::kNoUpdateCheck, noUpdateCheck.toBool());
    if (lastCheck.isValid())
        store.writeReal(keys::kDateLastUpdateCheck, launch + lastCheck.toDouble());
    if (interval.isValid())
        store.writeReal(keys::kUpdateCheckInt, interval.toDouble());
    // Captured by reference below, so the time that the request callback adds is seen by the next
    // reading.
    double clock = launch;
    int requests = 0;
    double dateWhenRequested = 0.0;

    const bool result = scheduleUpdateCheck(
        store, [&] { return clock; },
        [&] {
            ++requests;
            // Read while the request starts, to catch the stored date before scheduleUpdateCheck
            // replaces it.
            dateWhenRequested = store.readReal(keys::kDateLastUpdateCheck);
            clock += 0.25; // the request takes a moment to start
        });

    QCOMPARE(result, started);
    QCOMPARE(requests, started ? 1 : 0);
    if (started) {
        // Written after the request started, with the moment taken again.
        QCOMPARE(dateWhenRequested, lastCheck.isValid() ? launch + lastCheck.toDouble() : 0.0);
        // QCOMPARE allows doubles a relative difference of about 1e-12, here less than 0.001 s.
        // The quarter second is well above that, so a date taken before the request would fail.
        QCOMPARE(store.readReal(keys::kDateLastUpdateCheck), launch + 0.25);
    } else {
        // When nothing starts, the date must not come into being; a key that was there stays.
        QCOMPARE(store.contains(keys::kDateLastUpdateCheck), lastCheck.isValid());
    }
    // The switch and the interval are written back even if they were absent. An invalid QVariant
    // gives false from toBool, so a missing switch is expected to be stored as false.
    QVERIFY(store.contains(keys::kNoUpdateCheck));
    QCOMPARE(store.readBool(keys::kNoUpdateCheck), noUpdateCheck.toBool());
    QCOMPARE(store.readReal(keys::kUpdateCheckInt), writtenInterval);
}

void TestUpdateRules::acceptedResponse_data()
{
    using Failure = platform::HttpsResponse::Failure;
    // The failure travels through the table as an int and is cast back in acceptedResponse.
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("200 text/xml") << int(Failure::None) << 200 << u"text/xml"_s << true;
    QTest::newRow("200 text/plain") << int(Failure::None) << 200 << u"text/plain"_s << true;
    // The last accepted status; 300 and 199 in the rows below mark the outside of the range 200 to
    // 299.
    QTest::newRow("299 text/xml") << int(Failure::None) << 299 << u"text/xml"_s << true;
    QTest::newRow("300") << int(Failure::None) << 300 << u"text/xml"_s << false;
    QTest::newRow("404") << int(Failure::None) << 404 << u"text/xml"_s << false;
    QTest::newRow("199") << int(Failure::None) << 199 << u"text/xml"_s << false;
    // Only text/xml and text/plain pass. Other types fail, even one that also denotes XML.
    QTest::newRow("application/xml") << int(Failure::None) << 200 << u"application/xml"_s << false;
    QTest::newRow("application/octet-stream")
        << int(Failure::None) << 200 << u"application/octet-stream"_s << false;
    QTest::newRow("text/html") << int(Failure::None) << 200 << u"text/html"_s << false;
    QTest::newRow("no MIME type") << int(Failure::None) << 200 << QString() << false;
    QTest::newRow("network failure") << int(Failure::Network) << 0 << QString() << false;
    QTest::newRow("refused redirect") << int(Failure::RedirectRefused) << 0 << QString() << false;
    // Status and type would both pass, so the failure alone has to decide.
    QTest::newRow("too large") << int(Failure::TooLarge) << 200 << u"text/xml"_s << false;
}

void TestUpdateRules::acceptedResponse()
{
    QFETCH(int, failure);
    QFETCH(int, status);
    QFETCH(QString, mimeType);
    QFETCH(bool, accepted);
    platform::HttpsResponse response;
    response.failure = static_cast<platform::HttpsResponse::Failure>(failure);
    response.status = status;
    response.mimeType = mimeType;
    QCOMPARE(isAcceptedUpdateResponse(response), accepted);
}

void TestUpdateRules::updateList_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("events");

    const QString url11 = u"https://trusted.example/downloads/Lumora-1.1.dmg"_s;
    QTest::newRow("newer version, Download")
        << listOf({entry(u"Lumora"_s, u"1.1.0"_s, url11)}) << QList<bool>{true}
        << QStringList{u"checked"_s, offerOf(u"1.1.0"_s), u"open: "_s + url11};
    QTest::newRow("newer version, Ignore")
        << listOf({entry(u"Lumora"_s, u"1.1.0"_s, url11)}) << QList<bool>{false}
        << QStringList{u"checked"_s, offerOf(u"1.1.0"_s)};
    // A version is offered when it differs from the running one; no order is applied, so 0.9 is
    // offered to 1.0.0 as well.
    QTest::newRow("older version offered too")
        << listOf({entry(u"Lumora"_s, u"0.9"_s, url11)}) << QList<bool>{}
        << QStringList{u"checked"_s, offerOf(u"0.9"_s)};
    QTest::newRow("running version: checked, no alert")
        << listOf({entry(u"Lumora"_s, u"1.0.0"_s, url11)}) << QList<bool>{} << QStringList{u"checked"_s};
    // Each own entry is handled separately and in list order, with its own "checked". The answers
    // are used up in turn, so only the second offer opens a page.
    QTest::newRow("two own entries: two alerts")
        << listOf({entry(u"Lumora"_s, u"1.1.0"_s, url11), entry(u"Lumora"_s, u"1.2.0"_s, url11)})
        << QList<bool>{false, true}
        << QStringList{u"checked"_s, offerOf(u"1.1.0"_s), u"checked"_s, offerOf(u"1.2.0"_s),
                       u"open: "_s + url11};
    // The name must match exactly, letter case included. With no own entry in the list not even
    // "checked" is recorded.
    QTest::newRow("other products only: nothing")
        << listOf({entry(u"Other"_s, u"2.0"_s, url11), entry(u"lumora"_s, u"2.0"_s, url11)}) << QList<bool>{}
        << QStringList{};
    // The waiting answer is true, so a missing "open" can't be put down to the user declining.
    // "checked" is still recorded because the name matched.
    QTest::newRow("untrusted address: checked, no alert") << listOf(
        {entry(u"Lumora"_s, u"1.1.0"_s, u"https://evil.example/?https://trusted.example/downloads/"_s)})
                                                          << QList<bool>{true} << QStringList{u"checked"_s};
    QTest::newRow("user-info trick: no alert")
        << listOf({entry(u"Lumora"_s, u"1.1.0"_s, u"https://trusted.example@evil.example/downloads/"_s)})
        << QList<bool>{true} << QStringList{u"checked"_s};
    QTest::newRow("empty array") << listOf({}) << QList<bool>{}
                                 << QStringList{u"error: Update Property List has no entries."_s};
    QTest::newRow("not a property list") << QByteArray("<html>hello</html>") << QList<bool>{}
                                         << QStringList{u"error: Error in update Property List."_s};
    QTest::newRow("empty body") << QByteArray() << QList<bool>{}
                                << QStringList{u"error: Error in update Property List."_s};
    // A readable property list, but its root must be an array; it gives the same error as
    // unreadable bytes.
    QTest::newRow("root a dictionary")
        << platform::writePropertyListXml(entry(u"Lumora"_s, u"1.1"_s, url11)).value() << QList<bool>{}
        << QStringList{u"error: Error in update Property List."_s};
    QTest::newRow("binary list") << platform::writePropertyListBinary(
                                        platform::PropertyListValue(platform::PropertyListArray{
                                            entry(u"Lumora"_s, u"1.1.0"_s, url11)}))
                                        .value()
                                 << QList<bool>{} << QStringList{u"checked"_s, offerOf(u"1.1.0"_s)};
    // The text and the number are skipped in silence. The third element has the right name and so
    // counts as checked, but its version and address are not text and lead to no offer. The last
    // one is complete, which makes two "checked" and one offer.
    QTest::newRow("elements that are no dictionary, values no text") << listOf(
        {platform::PropertyListValue(u"Lumora"_s), platform::PropertyListValue(qint64(3)),
         platform::PropertyListDict{{u"AppName"_s, u"Lumora"_s}, {u"Version"_s, qint64(2)}, {u"URL"_s, true}},
         entry(u"Lumora"_s, u"1.1.0"_s,
               url11)}) << QList<bool>{} << QStringList{u"checked"_s, u"checked"_s, offerOf(u"1.1.0"_s)};
}

void TestUpdateRules::updateList()
{
    QFETCH(QByteArray, list);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, events);
    RecordingUser user;
    user.answers = answers;
    handleUpdateList(list, u"1.0.0"_s, kTrusted, user);
    QCOMPARE(user.events, events);
}

void TestUpdateRules::updateListLimitedInSize()
{
    // The own entry would be offered if the list were read, so the error can only come from the
    // size.
    platform::PropertyListArray entries{
        entry(u"Lumora"_s, u"1.1.0"_s, u"https://trusted.example/downloads/a"_s)};
    // Padding entries of other products, until the list passes 1 MB.
    const QString padding(1000, u'x');
    // The limit applies to the written bytes, so the list is written anew in each round. A padding
    // entry adds over 2000 bytes, so about 500 rounds suffice.
    while (listOf(entries).size() <= kMaxUpdateListBytes)
        entries.push_back(entry(u"Other"_s, padding, padding));
    RecordingUser user;
    handleUpdateList(listOf(entries), u"1.0.0"_s, kTrusted, user);
    // A list that is too long is reported like one that can't be read, and none of its entries is
    // used.
    QCOMPARE(user.events, QStringList{u"error: Error in update Property List."_s});
}

void TestUpdateRules::addressesOffInThisBuild()
{
#ifndef Q_OS_MACOS
    QVERIFY(!UpdateAddresses::configured().enabled());
#endif
    QVERIFY(!UpdateAddresses{}.enabled());
    // An http address for the list turns checking off although the trusted location is https. The
    // extra parentheses keep the macro from splitting its argument at the comma inside the braces.
    QVERIFY(!(UpdateAddresses{u"http://h.example/list.plist"_s, kTrusted}.enabled()));
    QVERIFY((UpdateAddresses{u"https://h.example/list.plist"_s, kTrusted}.enabled()));
    // Off: no request, no alert, nothing at all.
    RecordingUser user;
    UpdateCheck check(UpdateAddresses{}, user);
    bool ended = false;
    // Connected before checkForUpdates, so that a signal sent during that very call would be
    // noticed too.
    connect(&check, &UpdateCheck::requestEnded, this, [&] { ended = true; });
    check.checkForUpdates({{u"CFBundleShortVersionString"_s, u"1.0.0"_s}});
    // Runs the event loop for a moment, which gives a request that was started by mistake the
    // chance to end and be seen.
    QTest::qWait(50);
    QVERIFY(!ended);
    QVERIFY(user.events.isEmpty());
    // Only the presence of the title is checked, not its wording.
    QVERIFY(!updateCheckOffTitle().isEmpty());
}

} // namespace lumora::diagnostics

QTEST_GUILESS_MAIN(lumora::diagnostics::TestUpdateRules)
#include "test_update_rules.moc"
