#pragma once

#include "core/text_find.h"

#include <QFutureWatcher>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace lumora {

class ResultsView;

// The bar under the results view that finds text in the shown lines without hiding any:
// it marks every match on screen, selects the current one and scrolls to it, and counts
// all matches on a worker thread ("3 of 1,204").
class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(ResultsView* view, QWidget* parent = nullptr);
    ~FindBar() override;

    // Shows the bar and puts the focus in its field, its text selected.
    void open();
    // Hides the bar, drops the marks and gives the focus back to the view.
    void close();
    // The next (previous) match after (before) the view's selection, going round the
    // ends; opens the bar when it has nothing to look for.
    void findNext();
    void findPrevious();

    QLineEdit* field() const { return field_; }
    QCheckBox* patternSwitch() const { return pattern_; }
    QString statusText() const;
    bool counting() const { return watcher_.isRunning(); }
    std::optional<FindMatch> currentMatch() const { return current_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void queryChanged();
    // Shows the bar for a step; false (and the bar opened for typing) when it has no query.
    bool showWithQuery();
    void textChanged();
    void step(FindDirection direction, Utf16Offset from);
    // Counts every match, or, from `lineStart` (a line's start) on, only those of the
    // lines there, which then replace the count's matches from there on.
    void startCount(qsizetype lineStart = 0);
    void countFinished();
    void showStatus();
    void stopCount();

    ResultsView* view_;
    QLineEdit* field_;
    QCheckBox* pattern_;
    QToolButton* previous_;
    QToolButton* next_;
    QToolButton* closeButton_;
    QLabel* status_;

    std::shared_ptr<const TextFinder> finder_;
    std::optional<FindMatch> current_;
    bool wrapped_ = false;
    FindDirection lastDirection_ = FindDirection::Forward;
    bool timedOut_ = false;
    std::optional<FindCount> count_;
    qsizetype countFrom_ = 0; // where the count under way began
    // The stop of the count started and not yet taken; none when no count is running.
    std::shared_ptr<std::atomic<bool>> stop_;
    QFutureWatcher<FindCount> watcher_;
};

} // namespace lumora
