/*
 * Shows a window whose text is a log-check report built in the background. Showing the window
 * reads the stored text size the first time, then starts a run each time: a heading appears at
 * once, and the finished report replaces it through a callback. The view controller holds the
 * run's cancellation handle and a run number, which together keep superseded reports out. Size
 * changes are stored and applied to the text already shown, without a new run.
 */
#include "logcheck_window/logcheck_window.h"

#include <diagnostics/log_check_report.h>
#include <platform/cancellation.h>
#include <platform/settings_store.h>
#include <platform/text_style.h>
#include <settings/reading_rules.h>
#include <settings/settings_keys.h>

#include <QApplication>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace lumora {

namespace {

constexpr qreal kReportMargin = 10.0;

QTextCharFormat reportFormat(double points)
{
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(platform::textColor(TextColor::Standard));
    return format;
}

} // namespace

CheckLogViewController::~CheckLogViewController()
{
    stopChecking();
}

void CheckLogViewController::stopChecking()
{
    // The handle is null when no run is in progress, so a repeated stop does nothing.
    if (running_)
        running_->cancel();
    running_.reset();
    checking_ = false;
}

void CheckLogViewController::viewDidLoad()
{
    theFontSize = readLogCheckFontSize(platform::settingsStore());
}

void CheckLogViewController::viewDidAppear()
{
    runLogCheck();
}

void CheckLogViewController::incFontSize()
{
    theFontSize = enlargedTextSize(theFontSize, kToolTextSizeMaximum);
    platform::settingsStore().writeReal(keys::kFontSizeLogCheck, theFontSize);
    restyleReport();
}

void CheckLogViewController::decFontSize()
{
    theFontSize = reducedTextSize(theFontSize);
    platform::settingsStore().writeReal(keys::kFontSizeLogCheck, theFontSize);
    restyleReport();
}

void CheckLogViewController::setReportString(const QString& text)
{
    // The pointer becomes null when the closed window deletes its text view, while this controller
    // lives on.
    if (!outputTextView)
        return;
    outputTextView->clear();
    appendReportString(text);
}

void CheckLogViewController::appendReportString(const QString& text)
{
    if (!outputTextView)
        return;
    QTextCursor cursor(outputTextView->document());
    cursor.movePosition(QTextCursor::End);
    // The size applies only to the text inserted here; earlier text keeps its format until
    // restyleReport() inserts it again.
    cursor.insertText(text, reportFormat(theFontSize));
}

void CheckLogViewController::restyleReport()
{
    if (!outputTextView)
        return;
    // The plain text is copied out before setReportString() clears the view, so nothing is lost.
    setReportString(outputTextView->toPlainText());
}

void CheckLogViewController::runLogCheck()
{
    const QString heading = u"Unified log information:\n\n"_s;
    setReportString(heading);
    stopChecking();
    // The callback keeps its own number: if run 1 reports after run 2 has started, 1 differs from
    // 2 and its text is dropped.
    const quint64 run = ++runNumber_;
    checking_ = true;
    running_ = diagnostics::startLogCheckReport(this, [this, run](const QString& report) {
        if (run != runNumber_)
            return;
        checking_ = false;
        running_.reset();
        setReportString(report);
        Q_EMIT reportShown();
    });
}

CheckLogWindowController::CheckLogWindowController(QObject* parent) : WindowController(parent) {}

CheckLogWindowController::~CheckLogWindowController()
{
    // The window goes here, while viewController_ still exists; the base destructor runs only
    // after the members are gone.
    destroyWindow();
}

ActionHandler CheckLogWindowController::handlerFor(MenuAction action)
{
    static const ActionMap<CheckLogWindowController> map{
        {actions::incFontSize, &CheckLogWindowController::incFontSize},
        {actions::decFontSize, &CheckLogWindowController::decFontSize},
    };
    return map.bind(this, action);
}

QWidget* CheckLogWindowController::makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    // Closing deletes the window but not its controller, so the next showing builds and loads a
    // new one.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(u"checkLogWindow"_s);
    window->setWindowTitle(u"Log Check"_s);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* text = new QTextEdit(window);
    text->setObjectName(u"outputTextView"_s);
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setLineWrapMode(QTextEdit::WidgetWidth);
    // Eight spaces wide, measured in the widget's font at creation: a space of 4 pixels gives 32.
    // Later size changes leave it as it is.
    text->setTabStopDistance(4 * text->fontMetrics().horizontalAdvance(u' ') * 2);
    // The report's first letters should not touch the window's edge.
    text->document()->setDocumentMargin(kReportMargin);
    layout->addWidget(text);

    window->resize(kLogCheckWindowStoryboardSize);
    viewController_.outputTextView = text;
    // A closed window's report is of no use; its `log` run is ended rather than waited for.
    connect(window, &QObject::destroyed, &viewController_, &CheckLogViewController::stopChecking);
    return window;
}

void CheckLogWindowController::windowDidLoad()
{
    viewController_.viewDidLoad();
}

void CheckLogWindowController::windowDidAppear()
{
    viewController_.viewDidAppear();
}

void registerLogCheckWindow(Storyboard& storyboard)
{
    storyboard.registerController<CheckLogWindowController>(kCheckLogWindow);
}

} // namespace lumora
