/*
 * Turns what the user types into a prepared finder, which then serves three uses: marks in the
 * view, a search for the current match on the main thread, and a count of the matches on a pool
 * thread. The view's selection is the search position, so each step starts from what the previous
 * one selected. A count works on copies and hands its result back through the future watcher; a
 * stop flag of its own lets a newer query or text abandon it. When text is only added at the end,
 * a finished count is kept and just its tail is counted again.
 */
#include "results_view/find_bar.h"

#include "results_view/results_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPromise>
#include <QThreadPool>
#include <QToolButton>

#include <algorithm>

namespace lumora {

using namespace Qt::StringLiterals;

namespace {

QToolButton* makeButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAccessibleName(name);
    button->setToolTip(name);
    // Tab reaches the button but a click does not take the focus, so the user can go on typing in
    // the field.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

FindBar::FindBar(ResultsView* view, QWidget* parent) : QWidget(parent), view_(view)
{
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(u"Find in the shown lines"_s);
    field_->setAccessibleName(u"Find"_s);
    field_->setClearButtonEnabled(true);
    // The line edit creates its clear button as a child when the button is enabled, so this loop
    // has to come after that call.
    for (QToolButton* clear : field_->findChildren<QToolButton*>())
        clear->setAccessibleName(u"Clear the find text"_s);
    field_->setMinimumWidth(260);
    pattern_ = new QCheckBox(u"&Pattern"_s, this);
    pattern_->setToolTip(u"Find an ICU regular expression, case-sensitive, instead of the text"_s);
    previous_ = makeButton(u"▲"_s, u"Find previous (Shift+F3)"_s, this);
    next_ = makeButton(u"▼"_s, u"Find next (F3)"_s, this);
    closeButton_ = makeButton(u"✕"_s, u"Close the find bar (Esc)"_s, this);
    status_ = new QLabel(this);
    status_->setAccessibleName(u"Find result"_s);
    status_->setTextInteractionFlags(Qt::NoTextInteraction);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(4);
    auto* caption = new QLabel(u"F&ind:"_s, this);
    caption->setBuddy(field_);
    row->addWidget(caption);
    row->addWidget(field_);
    row->addWidget(previous_);
    row->addWidget(next_);
    row->addWidget(pattern_);
    row->addSpacing(8);
    row->addWidget(status_, 1);
    row->addWidget(closeButton_);

    // Esc must close the bar whichever of its controls has the focus, so the filter sits on each
    // of them.
    for (QWidget* child :
         {static_cast<QWidget*>(field_), static_cast<QWidget*>(pattern_), static_cast<QWidget*>(previous_),
          static_cast<QWidget*>(next_), static_cast<QWidget*>(closeButton_)})
        child->installEventFilter(this);

    connect(field_, &QLineEdit::textChanged, this, &FindBar::queryChanged);
    connect(pattern_, &QCheckBox::toggled, this, &FindBar::queryChanged);
    connect(previous_, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(next_, &QToolButton::clicked, this, &FindBar::findNext);
    connect(closeButton_, &QToolButton::clicked, this, &FindBar::close);
    connect(view_, &ResultsView::textChanged, this, &FindBar::textChanged);
    connect(&watcher_, &QFutureWatcher<FindCount>::finished, this, &FindBar::countFinished);
    hide();
}

// Only raises the stop flag and does not wait: the worker owns its copies and shares the promise
// and flag, so it may finish after the bar is gone.
FindBar::~FindBar()
{
    stopCount();
}

void FindBar::open()
{
    // Has to be read before show(). A bar that was closed has lost its marks and its count, so a
    // query left in the field is run again.
    const bool wasHidden = isHidden();
    show();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
    if (wasHidden && !field_->text().isEmpty())
        queryChanged();
}

void FindBar::close()
{
    // Read before hide(), which takes the focus away from the bar's children.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    stopCount();
    hide();
    view_->setFindHighlights(nullptr);
    if (hadFocus)
        view_->setFocus(Qt::OtherFocusReason);
}

void FindBar::findNext()
{
    if (!showWithQuery())
        return;
    // Starting at the selection's end steps past the current match: with 10 to 14 selected,
    // forward searches from 14 and backward from 10.
    step(FindDirection::Forward, view_->hasSelection() ? view_->selectionEnd() : view_->cursorPosition());
}

void FindBar::findPrevious()
{
    if (!showWithQuery())
        return;
    step(FindDirection::Backward, view_->hasSelection() ? view_->selectionStart() : view_->cursorPosition());
}

bool FindBar::showWithQuery()
{
    if (!finder_ || !finder_->findsAnything()) {
        open();
        return false;
    }
    // The query outlived close(), but the marks and the count did not, so both are made again
    // without moving the focus to the field.
    if (isHidden()) {
        show();
        view_->setFindHighlights(finder_);
        startCount();
    }
    return true;
}

void FindBar::queryChanged()
{
    FindQuery query;
    query.text = field_->text();
    query.pattern = pattern_->isChecked();
    finder_ = std::make_shared<const TextFinder>(TextFinder::prepare(query));
    current_.reset();
    view_->setFindHighlights(finder_->findsAnything() ? finder_ : nullptr);
    // Comes before the step because it clears the old query's count; otherwise the status shown by
    // step() would number the new match among the old ones.
    startCount();
    // As the user types, the match stays where it began: the search starts at the selection.
    if (finder_->findsAnything())
        step(FindDirection::Forward,
             view_->hasSelection() ? view_->selectionStart() : view_->cursorPosition());
    else
        showStatus();
}

void FindBar::textChanged()
{
    if (isHidden() || !finder_)
        return;
    // Lines that arrived at the end (Follow) leave the text before them, its matches and
    // the current one as they were: only the lines from the last one shown on are counted.
    const std::optional<Utf16Offset> appended = view_->appendedFrom();
    if (appended && count_ && !count_->timedOut && finder_->findsAnything()) {
        const StyledText& shown = view_->styledText();
        // The added text may continue the last shown line, so counting starts at that line's
        // beginning. With "ab\ncd" shown and "e\nf" added at offset 5, it starts at 3 and sees
        // "cde" whole.
        qsizetype from = shown.lineStart(shown.lineAt(*appended)).value;
        // That count's result will be dropped, so the new one must cover its lines too: with one
        // running from 300 and new text from 500, it starts at 300.
        if (stop_) // a count of earlier lines is still running
            from = std::min(from, countFrom_);
        view_->setFindHighlights(finder_);
        startCount(from);
        return;
    }
    current_.reset();
    wrapped_ = false;
    view_->setFindHighlights(finder_->findsAnything() ? finder_ : nullptr);
    startCount();
    showStatus();
}

void FindBar::step(FindDirection direction, Utf16Offset from)
{
    // A search goes round the whole text, not the first lines of one still being made.
    view_->requireWholeText();
    const FindStep found = findFrom(view_->styledText(), *finder_, from, direction);
    current_ = found.match;
    wrapped_ = found.wrapped;
    timedOut_ = found.timedOut;
    lastDirection_ = direction;
    if (current_)
        view_->revealRange(current_->start, current_->end());
    else if (view_->hasSelection())
        // What an earlier query found is no answer to this one.
        view_->setSelection(view_->selectionStart(), view_->selectionStart());
    showStatus();
}

// Does not wait for the worker. Dropping the pointer leaves the raised flag to the old count
// alone, so a new count cannot lower it.
void FindBar::stopCount()
{
    if (stop_)
        stop_->store(true);
    stop_.reset();
}

void FindBar::startCount(qsizetype lineStart)
{
    stopCount();
    countFrom_ = lineStart;
    // A count of the tail keeps the earlier result, since countFinished() merges into it; a full
    // count starts from nothing.
    if (lineStart == 0)
        count_.reset();
    if (!finder_ || !finder_->findsAnything()) {
        // An empty future takes the watcher off the previous count and carries no result, which
        // countFinished() checks for.
        watcher_.setFuture(QFuture<FindCount>());
        return;
    }
    // The first lines of a text still being made would give a count that soon goes
    // wrong; the whole text's arrival starts the count.
    if (view_->isPartial()) {
        watcher_.setFuture(QFuture<FindCount>());
        return;
    }
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stop_ = stop;
    const StyledText& shown = view_->styledText();
    // QPromise can only be moved, while the pool's function object must be copyable, so the
    // promise is shared. The watcher gets the future before the worker starts.
    auto promise = std::make_shared<QPromise<FindCount>>();
    watcher_.setFuture(promise->future());
    promise->start();
    if (lineStart == 0) {
        shown.paragraphCount(); // the copy takes the line index along
        QThreadPool::globalInstance()->start([promise, stop, text = shown, finder = *finder_] {
            promise->addResult(countMatches(text, finder, *stop));
            promise->finish();
        });
        return;
    }
    // Only the lines counted go to the worker, so that an arrival costs what arrived.
    QThreadPool::globalInstance()->start(
        [promise, stop, lineStart, lines = shown.text().sliced(lineStart), finder = *finder_] {
            StyledText text;
            text.append(lines, TextColor::Standard);
            FindCount count = countMatches(text, finder, *stop);
            // The worker's text begins at 0, so its offsets are moved back to the view's: with
            // lineStart 300, a match at 12 becomes 312.
            for (qsizetype& start : count.starts)
                start += lineStart;
            promise->addResult(std::move(count));
            promise->finish();
        });
}

void FindBar::countFinished()
{
    const QFuture<FindCount> future = watcher_.future();
    if (future.resultCount() == 0)
        return;
    FindCount result = future.result();
    // A stopped count is incomplete, so neither the shown count nor stop_ is touched.
    if (result.stopped)
        return;
    stop_.reset();
    if (countFrom_ > 0 && count_) {
        std::vector<qsizetype>& starts = count_->starts;
        // The starts are in ascending order, so the recounted tail can be cut off and replaced.
        // With {10, 250, 320}, a count from 300 that gives {320, 410} leaves {10, 250, 320, 410},
        // and 320 is not counted twice.
        starts.erase(std::lower_bound(starts.begin(), starts.end(), countFrom_), starts.end());
        starts.insert(starts.end(), result.starts.begin(), result.starts.end());
        count_->timedOut = count_->timedOut || result.timedOut;
    } else {
        count_ = std::move(result);
    }
    showStatus();
}

QString FindBar::statusText() const
{
    return status_->text();
}

void FindBar::showStatus()
{
    const QLocale locale;
    QString text;
    // The order of the cases matters: an error is reported before the blank for a query that finds
    // nothing, and a timeout before "Not found", which would claim a completed search.
    if (finder_ && !finder_->error().isEmpty()) {
        text = u"Not a valid pattern: %1"_s.arg(finder_->error());
    } else if (!finder_ || !finder_->findsAnything()) {
        text.clear();
    } else if (timedOut_) {
        text = u"The pattern took too long; nothing found in its time"_s;
    } else if (!current_) {
        text = u"Not found"_s;
    } else {
        const qsizetype ordinal = count_ ? matchOrdinal(count_->starts, current_->start) : 0;
        if (!count_)
            text = u"Counting…"_s;
        else if (ordinal == 0)
            text = u"%1 found"_s.arg(locale.toString(static_cast<qlonglong>(count_->starts.size())));
        else if (count_->timedOut)
            text = u"%1 of at least %2 (the pattern ran out of time)"_s.arg(locale.toString(ordinal))
                       .arg(locale.toString(static_cast<qlonglong>(count_->starts.size())));
        else
            text = u"%1 of %2"_s.arg(locale.toString(ordinal))
                       .arg(locale.toString(static_cast<qlonglong>(count_->starts.size())));
        if (wrapped_)
            text += lastDirection_ == FindDirection::Forward ? u" · wrapped to the top"_s
                                                             : u" · wrapped to the bottom"_s;
    }
    status_->setText(text);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    // Accepting the override makes Qt deliver Esc as an ordinary key press, which the block below
    // turns into close().
    if (event->type() == QEvent::ShortcutOverride) {
        // Esc closes the bar before any window shortcut (Stop) sees it.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            key->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            close();
            return true;
        }
        // Limited to the field, so that Return on a focused button or the check box is left to
        // that control. Shift is tested as a flag because the keypad's Enter brings a modifier of
        // its own.
        if (watched == field_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            if (key->modifiers().testFlag(Qt::ShiftModifier))
                findPrevious();
            else
                findNext();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lumora
