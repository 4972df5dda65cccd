/*
 * Exercises the log predicate language from text to result: Predicate::parse turns a string into
 * either a Predicate or a PredicateError, and a parsed Predicate is then matched against a
 * fabricated log entry. Table rows carry the predicate text, the name of a sample entry and the
 * expected result, and sampleEntry builds that entry afresh for each use, so rows share no state.
 * A second table checks where a parse error is placed and what it says. The remaining tests check
 * how an error is rendered for a reader, and that text cut off at an arbitrary point gives either
 * a usable predicate or an error located inside the text.
 */
#include <logstore/predicate.h>

#include <QTest>

using namespace lumora::logstore;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::string)

namespace {

// A kernel entry, an ordinary one with diacritics, a signpost and one of each other event
// type; rows pick one by name.
EntryView sampleEntry(const QString& which)
{
    // Fields that a branch does not set keep the defaults of EntryView, and several rows depend on
    // that. The kernel entry has no subsystem, for instance, which is what makes "subsystem ==
    // nil" true for it.
    EntryView e;
    e.timeMicros = 1'700'000'000'000'000;
    // The names compared here are the ones the rows use in their entry column. An unknown name is
    // not reported: it falls through every test and yields the ordinary entry, so a misspelt name
    // in a new row quietly tests the wrong entry.
    if (which == u"kernel") {
        e.processID = 0;
        e.processImagePath = "/kernel";
        e.senderImagePath = "/System/Library/Extensions/Sandbox.kext/Contents/MacOS/Sandbox";
        e.eventMessage = "Sandbox: deny(1) file-read-data";
        e.messageType = MessageType::Error;
        // The smallest positive integer that a double cannot hold: converted to double it rounds
        // to 9007199254740992. The wide traceID rows therefore give the wrong answer if the
        // comparison goes through floating point.
        e.traceID = 9'007'199'254'740'993ull; // 2^53 + 1
        return e;
    }
    // This branch leaves messageType alone, and the "messageType default is release" row relies on
    // that default.
    if (which == u"signpost") {
        e.processID = 158;
        e.processImagePath = "/System/Library/CoreServices/WindowServer";
        e.senderImagePath = "/System/Library/Frameworks/SkyLight.framework/SkyLight";
        e.subsystem = "com.apple.SkyLight";
        e.category = "performance";
        e.eventType = EventType::Signpost;
        e.signpostName = "RenderFrame";
        e.signpostType = SignpostType::Begin;
        e.signpostScope = SignpostScope::Process;
        e.eventMessage = "RenderFrame step 3";
        return e;
    }
    // The five names share one body and differ only in eventType. A name added to this condition
    // also needs its own arm in the conditional chain below, since the last arm takes whatever is
    // left and makes it an ActivityTransition.
    if (which == u"state" || which == u"loss" || which == u"trace" || which == u"userAction"
        || which == u"transition") {
        e.processID = 88;
        e.processImagePath = "/usr/libexec/logd";
        e.eventMessage = "an event";
        e.eventType = which == u"state"        ? EventType::State
                      : which == u"loss"       ? EventType::Loss
                      : which == u"trace"      ? EventType::Trace
                      : which == u"userAction" ? EventType::UserAction
                                               : EventType::ActivityTransition;
        // Differs from the 0x1234 of the ordinary entry. The transitionActivityIdentifier rows
        // expect this value for the transition entry but 0 for the ordinary one, so that key has
        // to depend on the event type and not just return activityIdentifier.
        e.activityIdentifier = 0x4321;
        return e;
    }
    // The ordinary entry, reached by falling through. Its numeric fields all hold different
    // values, so a key wired to the wrong field shows up as a failed row. Changing one means
    // changing the rows that spell it out, such as 412, which also appears in octal, binary and
    // exponent form.
    e.processID = 412;
    e.threadID = 0x59f4;
    e.machTimestamp = 777;
    e.senderProgramCounter = 0x1f40;
    e.processUniqueID = 55;
    e.ttlDays = 7;
    e.bootUUID = "5C8E4D3A-2B1F-4A6E-9D7C-0E1F2A3B4C5D";
    e.processImagePath = "/System/Library/CoreServices/backupd.bundle/Contents/Resources/backupd";
    e.senderImagePath = "/System/Library/PrivateFrameworks/TimeMachine.framework/Versions/A/TimeMachine";
    e.subsystem = "com.apple.TimeMachine";
    e.category = "TMLogInfo";
    // Rows depend on what this text contains and lacks: the accents for [d], the "===" run,
    // "Starting" at the front and "done" at the end, but no "error" and no double quote.
    e.eventMessage = "Starting Time Machine backup: Crème brûlée === done";
    e.messageType = MessageType::Info;
    e.activityIdentifier = 0x1234;
    return e;
}

} // namespace

// The predicate language evaluated against sample entries.
class PredicateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus "_data": the data slot runs first
    // and fills the table, then the test slot runs once per row. Renaming one without the other
    // breaks the pair.
    void matches_data();
    void matches();
    void errors_data();
    void errors();
    void errorDescriptionMarksThePlace();
    void everyPrefixParsesOrFailsWithinTheText_data();
    void everyPrefixParsesOrFailsWithinTheText();
};

void PredicateTest::matches_data()
{
    // The name and type of each column must agree with the QFETCH lines in matches(), and each row
    // must stream its values in this order.
    QTest::addColumn<QString>("predicate");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("expected");

    // The application's default list.
    QTest::newRow("default TimeMachineBasic")
        << u"subsystem == \"com.apple.TimeMachine\""_s << u"ordinary"_s << true;
    QTest::newRow("default TimeMachineBasic other")
        << u"subsystem == \"com.apple.TimeMachine\""_s << u"kernel"_s << false;
    // The adjacent literals are joined into one UTF-16 literal before the _s suffix applies, so
    // the second line needs no u prefix. The kernel entry fails all four alternatives, as it has
    // no subsystem and its message mentions neither backup nor Time Machine.
    const QString full =
        u"subsystem == \"com.apple.TimeMachine\" || eventMessage CONTAINS[c] \"backup\" || "
        "eventMessage CONTAINS[c] \"Time Machine\" || eventMessage CONTAINS[c] \"TimeMachine\""_s;
    QTest::newRow("default TimeMachineFull") << full << u"ordinary"_s << true;
    QTest::newRow("default TimeMachineFull kernel") << full << u"kernel"_s << false;
    QTest::newRow("default error") << u"eventMessage CONTAINS[c] \"error\""_s << u"ordinary"_s << false;
    QTest::newRow("default ===") << u"eventMessage CONTAINS[c] \"===\""_s << u"ordinary"_s << true;
    // A single = is accepted as equality, the same as ==.
    QTest::newRow("default kernel") << u"processID = 0"_s << u"kernel"_s << true;
    QTest::newRow("default kernel other") << u"processID = 0"_s << u"ordinary"_s << false;
    QTest::newRow("default feed") << u"subsystem == \"app.lumora.feed\""_s << u"ordinary"_s << false;

    // Comparisons.
    QTest::newRow("== number") << u"processID == 412"_s << u"ordinary"_s << true;
    QTest::newRow("!= number") << u"processID != 412"_s << u"ordinary"_s << false;
    QTest::newRow("<> number") << u"processID <> 0"_s << u"ordinary"_s << true;
    QTest::newRow("< number") << u"processID < 413"_s << u"ordinary"_s << true;
    QTest::newRow("<= edge") << u"processID <= 412"_s << u"ordinary"_s << true;
    QTest::newRow("> edge") << u"processID > 412"_s << u"ordinary"_s << false;
    QTest::newRow(">= edge") << u"processID >= 412"_s << u"ordinary"_s << true;
    QTest::newRow("=< form") << u"processID =< 411"_s << u"ordinary"_s << false;
    QTest::newRow("hex number") << u"threadID == 0x59f4"_s << u"ordinary"_s << true;
    // This row and the next differ by one in the last digit. Both pass only if the number is
    // parsed and compared as a full 64-bit integer.
    QTest::newRow("wide traceID") << u"traceID == 9007199254740993"_s << u"kernel"_s << true;
    QTest::newRow("wide traceID off by one") << u"traceID == 9007199254740992"_s << u"kernel"_s << false;
    QTest::newRow("string less") << u"category < \"TMLogJ\""_s << u"ordinary"_s << true;
    QTest::newRow("literal on the left") << u"412 == processID"_s << u"ordinary"_s << true;
    QTest::newRow("single quotes") << u"subsystem == 'com.apple.TimeMachine'"_s << u"ordinary"_s << true;
    // After C++ unescaping the predicate holds "\"", a string of one double quote. The row shows
    // that the escaped quote does not end the string, and the message contains no such character.
    QTest::newRow("escaped quote") << u"eventMessage CONTAINS \"\\\"\""_s << u"ordinary"_s << false;

    // String operators and modifiers.
    QTest::newRow("CONTAINS is case-sensitive")
        << u"eventMessage CONTAINS \"time machine\""_s << u"ordinary"_s << false;
    QTest::newRow("CONTAINS[c]") << u"eventMessage CONTAINS[c] \"time machine\""_s << u"ordinary"_s << true;
    // Dropping diacritics turns "Crème" into "Creme", which still differs from "creme" in its
    // first letter. [d] must not imply [c].
    QTest::newRow("CONTAINS[d] keeps case")
        << u"eventMessage CONTAINS[d] \"creme\""_s << u"ordinary"_s << false;
    QTest::newRow("CONTAINS[d]") << u"eventMessage CONTAINS[d] \"Creme brulee\""_s << u"ordinary"_s << true;
    QTest::newRow("CONTAINS[cd]") << u"eventMessage CONTAINS[cd] \"CREME BRULEE\""_s << u"ordinary"_s << true;
    QTest::newRow("CONTAINS[c] non-ASCII")
        << u"eventMessage CONTAINS[c] \"CRÈME\""_s << u"ordinary"_s << true;
    QTest::newRow("BEGINSWITH") << u"eventMessage BEGINSWITH \"Starting\""_s << u"ordinary"_s << true;
    QTest::newRow("BEGINSWITH[c]") << u"eventMessage BEGINSWITH[c] \"starting\""_s << u"ordinary"_s << true;
    QTest::newRow("ENDSWITH") << u"eventMessage ENDSWITH \"done\""_s << u"ordinary"_s << true;
    QTest::newRow("ENDSWITH miss") << u"eventMessage ENDSWITH \"Starting\""_s << u"ordinary"_s << false;
    QTest::newRow("LIKE star") << u"process LIKE \"back*\""_s << u"ordinary"_s << true;
    QTest::newRow("LIKE question") << u"process LIKE \"backup?\""_s << u"ordinary"_s << true;
    // LIKE has to cover the whole text, so "back" does not match "backupd" without a trailing
    // star. MATCHES follows the same rule two rows further on.
    QTest::newRow("LIKE whole text") << u"process LIKE \"back\""_s << u"ordinary"_s << false;
    QTest::newRow("LIKE[c]") << u"process LIKE[c] \"BACKUPD\""_s << u"ordinary"_s << true;
    QTest::newRow("MATCHES whole text") << u"eventMessage MATCHES \"Starting\""_s << u"ordinary"_s << false;
    QTest::newRow("MATCHES") << u"eventMessage MATCHES \"Starting.*done\""_s << u"ordinary"_s << true;
    QTest::newRow("MATCHES[c]") << u"eventMessage MATCHES[c] \"starting.*DONE\""_s << u"ordinary"_s << true;
    QTest::newRow("MATCHES that backtracks without end gives up")
        << u"eventMessage MATCHES \"(.*a){12}x\""_s << u"ordinary"_s << false;
    QTest::newRow("keywords in lower case")
        << u"eventMessage contains \"Time\" and processID == 412"_s << u"ordinary"_s << true;

    // Aliases.
    QTest::newRow("process") << u"process == \"backupd\""_s << u"ordinary"_s << true;
    QTest::newRow("sender") << u"sender == \"TimeMachine\""_s << u"ordinary"_s << true;
    QTest::newRow("composedMessage") << u"composedMessage CONTAINS \"backup\""_s << u"ordinary"_s << true;
    QTest::newRow("processIdentifier") << u"processIdentifier == 0"_s << u"kernel"_s << true;
    // 23028 is 0x59f4 in decimal, so the alias reaches the same field as the hex threadID row.
    QTest::newRow("threadIdentifier") << u"threadIdentifier == 23028"_s << u"ordinary"_s << true;

    // Message and event types, bare or quoted, by name or number.
    QTest::newRow("messageType bare") << u"messageType == info"_s << u"ordinary"_s << true;
    QTest::newRow("messageType quoted") << u"messageType == \"error\""_s << u"kernel"_s << true;
    QTest::newRow("messageType number") << u"messageType == 16"_s << u"kernel"_s << true;
    QTest::newRow("logType alias") << u"logType == error"_s << u"kernel"_s << true;
    QTest::newRow("messageType default is release") << u"messageType == release"_s << u"signpost"_s << true;
    // Message types have an order, and info ranks below error.
    QTest::newRow("messageType order") << u"messageType >= error"_s << u"ordinary"_s << false;
    QTest::newRow("eventType bare") << u"eventType == signpostEvent"_s << u"signpost"_s << true;
    // The ordinary entry never sets eventType, so this row also fixes the default: an entry is a
    // log event, with code 1024, unless told otherwise.
    QTest::newRow("eventType number") << u"eventType == 1024"_s << u"ordinary"_s << true;
    QTest::newRow("type alias") << u"type == \"logEvent\""_s << u"signpost"_s << false;
    QTest::newRow("eventType IN") << u"eventType IN {activityCreateEvent, logEvent}"_s << u"ordinary"_s
                                  << true;

    // IN and BETWEEN.
    QTest::newRow("IN numbers") << u"processID IN {0, 1}"_s << u"kernel"_s << true;
    QTest::newRow("IN miss") << u"processID IN {2, 3}"_s << u"kernel"_s << false;
    QTest::newRow("IN[c] strings") << u"process IN[c] {\"BACKUPD\", \"kernel\"}"_s << u"ordinary"_s << true;
    // With a string on the left and a field on the right, IN is a substring test rather than a
    // search through a list.
    QTest::newRow("string IN field") << u"\"Machine\" IN eventMessage"_s << u"ordinary"_s << true;
    QTest::newRow("BETWEEN") << u"processID BETWEEN {400, 500}"_s << u"ordinary"_s << true;

    // Precedence: NOT binds tighter than AND, AND tighter than OR.
    QTest::newRow("AND before OR") << u"processID == 0 AND processID == 1 OR processID == 412"_s
                                   << u"ordinary"_s << true;
    QTest::newRow("parentheses") << u"processID == 0 AND (processID == 1 OR processID == 412)"_s
                                 << u"ordinary"_s << false;
    QTest::newRow("NOT before AND") << u"NOT processID == 0 AND processID == 412"_s << u"ordinary"_s << true;
    QTest::newRow("! and &&") << u"!(processID == 0) && process == \"backupd\""_s << u"ordinary"_s << true;
    QTest::newRow("||") << u"processID == 1 || processID == 0"_s << u"kernel"_s << true;
    QTest::newRow("double NOT") << u"NOT NOT processID == 0"_s << u"kernel"_s << true;
    QTest::newRow("nil is an empty value") << u"subsystem == nil"_s << u"kernel"_s << true;
    QTest::newRow("NULL is an empty value") << u"subsystem != NULL"_s << u"ordinary"_s << true;
    QTest::newRow("TRUEPREDICATE") << u"TRUEPREDICATE"_s << u"kernel"_s << true;

    // Signpost types and scopes by name, bare or quoted.
    QTest::newRow("signpostType begin") << u"signpostType == begin"_s << u"signpost"_s << true;
    QTest::newRow("signpostType end") << u"signpostType == end"_s << u"signpost"_s << false;
    QTest::newRow("signpostType event quoted") << u"signpostType != 'event'"_s << u"signpost"_s << true;
    // The word process is also a key. Compared with signpostScope it has to be read as the scope
    // name, while the "# escape makes a scope name the key" row forces the other reading, where
    // "WindowServer" is compared and the result is false.
    QTest::newRow("signpostScope process is the scope")
        << u"signpostScope == process"_s << u"signpost"_s << true;
    QTest::newRow("signpostScope thread") << u"signpostScope == thread"_s << u"signpost"_s << false;
    QTest::newRow("signpostScope IN") << u"signpostScope IN {system, process}"_s << u"signpost"_s << true;

    // Numbers in every form of the syntax.
    QTest::newRow("octal") << u"processID == 0o634"_s << u"ordinary"_s << true;
    QTest::newRow("binary") << u"processID == 0b110011100"_s << u"ordinary"_s << true;
    QTest::newRow("upper-case hex") << u"threadID == 0X59F4"_s << u"ordinary"_s << true;
    // The kernel's process ID is 0 and the literal is -16. Converting the literal to an unsigned
    // type would make it huge and turn the result false.
    QTest::newRow("negative hex") << u"processID > -0x10"_s << u"kernel"_s << true;
    // Truncating 412.5 to an integer would compare 412 with 412 and fail. In the next row,
    // rounding 411.5 up to 412 would wrongly report equality.
    QTest::newRow("decimal fraction") << u"processID < 412.5"_s << u"ordinary"_s << true;
    QTest::newRow("decimal fraction is not equal") << u"processID == 411.5"_s << u"ordinary"_s << false;
    QTest::newRow("exponent") << u"processID == 4.12e2"_s << u"ordinary"_s << true;
    QTest::newRow("negative exponent") << u"processID > 9.2e-5"_s << u"ordinary"_s << true;
    QTest::newRow("exponent with plus") << u"processID < 1E+3"_s << u"ordinary"_s << true;
    // As doubles, both sides become 9007199254740992 and neither is greater. The fraction has to
    // be compared with the integer without rounding the integer first.
    QTest::newRow("fraction near a wide integer") << u"traceID > 9007199254740992.5"_s << u"kernel"_s << true;

    // Event type codes of the activity stream, and a quoted name that is none.
    QTest::newRow("stateEvent code") << u"eventType == 2560"_s << u"state"_s << true;
    QTest::newRow("stateEvent name") << u"eventType == stateEvent"_s << u"state"_s << true;
    QTest::newRow("stateEvent is not 1280") << u"eventType == 1280"_s << u"state"_s << false;
    QTest::newRow("lossEvent code") << u"eventType == 0x700"_s << u"loss"_s << true;
    QTest::newRow("traceEvent code") << u"eventType == 768"_s << u"trace"_s << true;
    QTest::newRow("userActionEvent code") << u"eventType == 515"_s << u"userAction"_s << true;
    QTest::newRow("activityTransitionEvent code") << u"eventType == 514"_s << u"transition"_s << true;
    QTest::newRow("signpostEvent code") << u"eventType == 0x600"_s << u"signpost"_s << true;
    // A quoted name that is no event type still parses and equals no entry's type, so the negated
    // row below is true. Written bare, an unknown name is a parse error instead, as the errors
    // table checks.
    QTest::newRow("quoted unknown type name matches nothing")
        << u"eventType == \"LogEvent\""_s << u"ordinary"_s << false;
    QTest::newRow("quoted unknown type name, negated")
        << u"eventType != \"LogEvent\""_s << u"ordinary"_s << true;
    QTest::newRow("quoted unknown message type matches nothing")
        << u"messageType == \"warning\""_s << u"ordinary"_s << false;

    // Key escapes and the rest of the real command's keys.
    QTest::newRow("# escape of a key")
        << u"#subsystem == \"com.apple.TimeMachine\""_s << u"ordinary"_s << true;
    QTest::newRow("# escape makes a scope name the key")
        << u"signpostScope == #process"_s << u"signpost"_s << false;
    QTest::newRow("# escape of a key named like a value")
        << u"#process == \"backupd\""_s << u"ordinary"_s << true;
    QTest::newRow("traceIdentifier") << u"traceIdentifier == 9007199254740993"_s << u"kernel"_s << true;
    // The sample time is 1700000000 seconds after the Unix epoch, which is 2023-11-14 22:13:20
    // UTC. It therefore lies after midnight UTC of that day.
    QTest::newRow("date after") << u"date > \"2023-11-14 00:00:00+0000\""_s << u"ordinary"_s << true;
    QTest::newRow("date before") << u"date < \"2023-11-14 00:00:00+0000\""_s << u"ordinary"_s << false;
    QTest::newRow("date as seconds") << u"date == 1700000000"_s << u"ordinary"_s << true;
    // These dates name no time zone. The sample time lies more than a day before the upper bound
    // in UTC and 22 hours after the lower one, so the row holds even if the dates are read as
    // local midnights anywhere in the world.
    QTest::newRow("date BETWEEN") << u"date BETWEEN {\"2023-11-14\", \"2023-11-16\"}"_s << u"ordinary"_s
                                  << true;
    // The ordinary entry does have an activity, 0x1234, but no creator is set, so the key must not
    // fall back to activityIdentifier.
    QTest::newRow("creatorActivityIdentifier")
        << u"creatorActivityIdentifier == 0"_s << u"ordinary"_s << true;
    QTest::newRow("senderImageOffset") << u"senderImageOffset == 0x1f40"_s << u"ordinary"_s << true;
    QTest::newRow("machContinuousTimestamp") << u"machContinuousTimestamp == 777"_s << u"ordinary"_s << true;
    // The entry's timestamp is 777. Asking only for more than 776 lets the row hold whether the
    // value is taken as it is or scaled up to nanoseconds.
    QTest::newRow("continuousNanosecondsSinceBoot")
        << u"continuousNanosecondsSinceBoot > 776"_s << u"ordinary"_s << true;
    QTest::newRow("timeToLive") << u"timeToLive == 7"_s << u"ordinary"_s << true;
    QTest::newRow("transitionActivityIdentifier")
        << u"transitionActivityIdentifier == 0x4321"_s << u"transition"_s << true;
    QTest::newRow("transitionActivityIdentifier of a log entry")
        << u"transitionActivityIdentifier == 0"_s << u"ordinary"_s << true;
    QTest::newRow("creatorProcessUniqueIdentifier")
        << u"creatorProcessUniqueIdentifier == 55"_s << u"ordinary"_s << true;
    QTest::newRow("bootUUID") << u"bootUUID == \"5C8E4D3A-2B1F-4A6E-9D7C-0E1F2A3B4C5D\""_s << u"ordinary"_s
                              << true;
    QTest::newRow("bootUUID of another boot") << u"bootUUID BEGINSWITH \"0\""_s << u"ordinary"_s << false;
}

void PredicateTest::matches()
{
    QFETCH(QString, predicate);
    QFETCH(QString, entry);
    QFETCH(bool, expected);
    // Kept in a variable because describe() needs the same text that was parsed in order to show
    // where the error is.
    const std::string text = predicate.toStdString();
    auto parsed = Predicate::parse(text);
    // QFAIL returns from the function, so the std::get below is reached only when a Predicate is
    // held. Otherwise it would throw std::bad_variant_access instead of reporting the parse error.
    if (auto* error = std::get_if<PredicateError>(&parsed))
        QFAIL(error->describe(text).c_str());
    QCOMPARE(std::get<Predicate>(parsed).matches(sampleEntry(entry)), expected);
}

void PredicateTest::errors_data()
{
    QTest::addColumn<QString>("predicate");
    // Offsets count from 0. The texts in this table are plain ASCII, so bytes and characters
    // agree.
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("fragment");

    QTest::newRow("empty") << u"  "_s << 0 << u"empty"_s;
    QTest::newRow("unknown key") << u"processName == \"x\""_s << 0 << u"no such field: processName"_s;
    QTest::newRow("unknown key on the right") << u"subsystem == bogus"_s << 13 << u"no such field: bogus"_s;
    // An error caused by text that ends too early is placed just past the last character:
    // "subsystem ==" is 12 characters long, so the offset is 12. The unclosed parenthesis,
    // dangling AND and unclosed list rows follow the same rule.
    QTest::newRow("missing value") << u"subsystem =="_s << 12 << u"expected a value"_s;
    QTest::newRow("missing operator") << u"subsystem \"x\""_s << 10 << u"expected an operator"_s;
    // The offset is that of the opening quote, not of the end of the text where the missing quote
    // is noticed.
    QTest::newRow("unterminated string") << u"subsystem == \"abc"_s << 13 << u"unterminated string"_s;
    QTest::newRow("unclosed parenthesis") << u"(processID == 0"_s << 15 << u"expected ')'"_s;
    QTest::newRow("stray parenthesis") << u"processID == 0)"_s << 14 << u"unexpected ')'"_s;
    QTest::newRow("dangling AND") << u"processID == 0 AND"_s << 18 << u"expected a value"_s;
    QTest::newRow("unknown modifier") << u"eventMessage CONTAINS[x] \"a\""_s << 21 << u"unknown modifier"_s;
    // A pattern is compiled while parsing, so a bad one is reported here and not when an entry is
    // matched. The offset is the start of the string literal, not a place inside the pattern.
    QTest::newRow("bad regex") << u"eventMessage MATCHES \"((\""_s << 21 << u"does not compile"_s;
    QTest::newRow("unknown message type") << u"messageType == warning"_s << 15 << u"unknown message type"_s;
    QTest::newRow("unknown event type") << u"eventType == noEvent"_s << 13 << u"unknown event type"_s;
    QTest::newRow("unknown signpost type") << u"signpostType == middle"_s << 16 << u"unknown signpost type"_s;
    QTest::newRow("unknown signpost scope")
        << u"signpostScope IN {thread, galaxy}"_s << 26 << u"unknown signpost scope"_s;
    // The # forces the next word to be read as a key, even one that is otherwise an operator. The
    // offset points at the # itself.
    QTest::newRow("escaped word that is no key") << u"#IN == 1"_s << 0 << u"no such field: IN"_s;
    QTest::newRow("number with a stray letter") << u"processID == 12a"_s << 13 << u"not a number"_s;
    // The offset is the start of the number, not the offending digit 2.
    QTest::newRow("binary digit out of range") << u"processID == 0b102"_s << 13 << u"not a number"_s;
    QTest::newRow("bad character") << u"processID == 0 # 1"_s << 15 << u"unexpected character"_s;
    QTest::newRow("list on the wrong operator") << u"processID == {1, 2}"_s << 13 << u"a list"_s;
    QTest::newRow("unclosed list") << u"processID IN {1, 2"_s << 18 << u"expected ',' or '}'"_s;
    // Unlike an unterminated string, a bad escape is placed at its backslash: the quote is at 16,
    // the letter a at 17 and the backslash at 18.
    QTest::newRow("bad escape") << u"eventMessage == \"a\\qb\""_s << 18 << u"unknown escape"_s;
    // Offset 100 is the 101st opening parenthesis, so nesting is cut off there although the
    // parentheses balance. Changing the parser's depth limit means changing this number.
    QTest::newRow("deep nesting") << QString(200, u'(') + u"processID == 0"_s + QString(200, u')') << 100
                                  << u"nests deeper"_s;
}

void PredicateTest::errors()
{
    QFETCH(QString, predicate);
    QFETCH(int, offset);
    QFETCH(QString, fragment);
    // The variant must stay in a named variable, because error points into it.
    const auto parsed = Predicate::parse(predicate.toStdString());
    const auto* error = std::get_if<PredicateError>(&parsed);
    QVERIFY2(error, "the predicate parsed");
    // Only a fragment of the message is compared, so its wording may grow around that fragment.
    // The offset below has to be exact.
    QVERIFY2(QString::fromStdString(error->message).contains(fragment), error->message.c_str());
    QCOMPARE(error->offset, static_cast<std::size_t>(offset));
}

void PredicateTest::errorDescriptionMarksThePlace()
{
    // Positions are told in characters from 1, so a non-ASCII text before the fault counts once.
    const std::string text = "eventMessage == \"é\" AND bogus == 1";
    const auto parsed = Predicate::parse(text);
    const auto* error = std::get_if<PredicateError>(&parsed);
    QVERIFY(error);
    const QString described = QString::fromStdString(error->describe(text));
    QVERIFY2(described.startsWith(u"cannot parse the predicate at character 25: no such field: bogus"_s),
             qPrintable(described));
    // The caret goes under the b of bogus: 24 columns for the characters before it and 4 more that
    // describe() puts in front. Counting the é as two bytes would push it one column too far, but
    // this check alone accepts extra spaces.
    QVERIFY(described.endsWith(QString(24 + 4, u' ') + u'^'));
}

void PredicateTest::everyPrefixParsesOrFailsWithinTheText_data()
{
    QTest::addColumn<QString>("predicate");
    // The texts in this table are ASCII once C++ has unescaped them, including the é, which is
    // spelt as a backslash escape. Cutting at any byte therefore never splits a character, though
    // it can split an escape, an operator or a quoted string.
    QTest::newRow("TimeMachineFull")
        << u"subsystem == \"com.apple.TimeMachine\" || eventMessage CONTAINS[c] \"backup\" || "
           "eventMessage CONTAINS[c] \"Time Machine\""_s;
    QTest::newRow("lists and types")
        << u"!(eventType IN {logEvent, 'signpostEvent'}) AND messageType >= 16"_s;
    QTest::newRow("regex and escapes")
        << u"eventMessage MATCHES[cd] \"a\\\\d+\\u00e9\" OR sender LIKE \"*Kit?\""_s;
}

void PredicateTest::everyPrefixParsesOrFailsWithinTheText()
{
    QFETCH(QString, predicate);
    const std::string full = predicate.toStdString();
    // The full text has to parse first, otherwise the loop would only be cutting up a predicate
    // that was already invalid.
    QVERIFY(std::holds_alternative<Predicate>(Predicate::parse(full)));
    // Starts with the empty prefix and stops one byte short of the full text, which was parsed
    // above.
    for (std::size_t length = 0; length < full.size(); ++length) {
        const std::string prefix = full.substr(0, length);
        const auto parsed = Predicate::parse(prefix);
        if (const auto* error = std::get_if<PredicateError>(&parsed)) {
            // Equality is allowed, since an error about text that ends too early sits exactly at
            // the end of the prefix.
            QVERIFY2(error->offset <= prefix.size(), prefix.c_str());
            QVERIFY(!error->message.empty());
        } else {
            // A prefix that parses is itself a whole predicate and can be evaluated.
            std::get<Predicate>(parsed).matches(sampleEntry(u"ordinary"_s));
        }
    }
}

// Supplies a main() that runs the slots under QCoreApplication, so no display is needed. The moc
// output is included after it because a class with Q_OBJECT defined in a .cpp file needs its
// generated code compiled in the same file.
QTEST_GUILESS_MAIN(PredicateTest)
#include "test_log_predicate.moc"
