#pragma once

#include <QString>

namespace lumora {

// Where the logarchive tool's operations write: the window's output view, or a text that a
// test or a benchmark reads. Neither operation adds a line break or scrolls: each writes
// exactly the text it is given.
class ArchiveOutput {
public:
    virtual ~ArchiveOutput() = default;
    // Replaces everything shown.
    virtual void setOutputString(const QString& text) = 0;
    virtual void appendOutputString(const QString& text) = 0;
};

// Keeps what was written as one text.
class TextOutput final : public ArchiveOutput {
public:
    void setOutputString(const QString& text) override { text_ = text; }
    void appendOutputString(const QString& text) override { text_ += text; }
    const QString& text() const { return text_; }

private:
    QString text_;
};

} // namespace lumora
