#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

namespace lumora::testing {

// A `log` command for the checks' tests, installed as the application's log command for
// the object's life. It answers the plain listing and the JSON listing (any argument list
// holding "json") with what the test set, and records every argument list it was run with.
class ScriptedLog {
public:
    enum class Listing { Plain, Json };

    ScriptedLog();
    ~ScriptedLog();
    ScriptedLog(const ScriptedLog&) = delete;
    ScriptedLog& operator=(const ScriptedLog&) = delete;

    bool isValid() const { return valid_; }
    void setOutput(Listing listing, const QByteArray& output);
    void setStatus(Listing listing, int status);
    // The listing answers only after this many seconds.
    void setDelay(Listing listing, int seconds);
    // One line per run: its arguments joined by spaces.
    QStringList calls() const;

private:
    QString pathOf(Listing listing, const char* suffix) const;
    QTemporaryDir folder_;
    bool valid_ = false;
};

} // namespace lumora::testing
