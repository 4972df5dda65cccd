#pragma once

#include <QAccessibleWidget>

namespace lumora {

class ResultsView;

// The results view as a screen reader reads it: Qt's text interface over the view's
// model, in UTF-16 offsets as Qt counts them. Lines, words and characters are found in
// the one line they touch, so a reader never copies the whole log.
class ResultsViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ResultsViewAccessible(ResultsView* view);

    // Makes Qt ask this class for every ResultsView.
    static void install();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    ResultsView* view() const;
};

} // namespace lumora
