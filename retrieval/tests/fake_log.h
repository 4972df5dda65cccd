#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace lumora::testing {

// Installs the fake `log` (fake_log.sh) as the application's log command for the life of
// the object and serves the cases written into its folder. A case is named by the
// predicate it is asked with; "default" is the one without a predicate.
class FakeLog {
public:
    FakeLog();
    ~FakeLog();
    FakeLog(const FakeLog&) = delete;
    FakeLog& operator=(const FakeLog&) = delete;

    bool isValid() const { return folder_.isValid(); }
    QString program() const;

    void setOutput(const QString& name, const QByteArray& json);
    void setStatus(const QString& name, int status);
    void setEndless(const QString& name);
    // The case never answers and never exits, until it is killed.
    void setHung(const QString& name);
    void setErrorOutput(const QString& name, const QByteArray& text);
    // Whether any run of the case is still alive; false when it never ran.
    bool isRunning(const QString& name) const;
    // How many times the case has been started.
    int runCount(const QString& name) const;
    // A held case answers only after release().
    void hold(const QString& name);
    void release(const QString& name);
    // The arguments the case was last asked with; empty when it was never asked.
    QStringList receivedArguments(const QString& name) const;
    bool wasAsked(const QString& name) const;
    // `log stream`: the case "stream-NAME" prints what feed() writes as it is written.
    static QString streamCase(const QString& name = QStringLiteral("default"))
    {
        return QStringLiteral("stream-") + name;
    }
    // Makes the case's FIFO; the case runs until endFeed().
    void makeFeed(const QString& name);
    // Writes `lines` to the running case; false while no run of it has opened the FIFO
    // (a test waits for true with QTRY_VERIFY).
    bool feed(const QString& name, const QByteArray& lines);
    // Closes the FIFO: the running case prints what is left and exits.
    void endFeed(const QString& name);
    // Whether the case has answered (a held case answers 20 s after its hold at the latest).
    bool hasAnswered(const QString& name) const;

private:
    QString pathOf(const QString& name, const char* suffix) const;
    QHash<QString, int> feeds_; // open write ends of the FIFOs
    QTemporaryDir folder_;
};

} // namespace lumora::testing
