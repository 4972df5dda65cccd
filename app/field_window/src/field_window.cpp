/*
 * Builds a read-only text window listing the log fields of the running system and sizes it to fit
 * them. makeWindow() creates the widgets and hands the text box to the view controller,
 * windowDidLoad() then fills it, and windowDidAppear() adjusts the height. That order matters,
 * since the height depends on the system version and the lines stored at load.
 */
#include "field_window/field_window.h"

#include "core/field_set.h"
#include "platform/system_info.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lumora {

namespace {

constexpr int kFieldTextPointSize = 11;

QFont fieldTextFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(kFieldTextPointSize);
    return font;
}

} // namespace

int fieldWindowExtraHeight(int osVersion)
{
    switch (osVersion) {
    case 13:
        return 100;
    case 14:
        return 170;
    default:
        return 0;
    }
}

void FieldViewController::viewDidLoad()
{
    // A load is a new window (the last one was closed), which starts at the layout height.
    heightAdjusted_ = false;
    osVersion = platform::osVersion();
    theKeys = fieldListLines(osVersion);
    if (FieldTextbox)
        FieldTextbox->setPlainText(theKeys.join(u'\n'));
}

// The new height is the present one plus the version's extra, then whatever the text still lacks,
// then capped to the screen. The cap comes last and can also leave the window lower than it was.
void FieldViewController::viewDidAppear(QWidget* window)
{
    if (!window)
        return;
    window->setWindowTitle(u"Log Fields"_s);
    // Growing on every appearance would stretch the window each time it is shown again.
    if (heightAdjusted_)
        return;
    heightAdjusted_ = true;
    const QRect frame = window->geometry();
    int height = frame.height() + fieldWindowExtraHeight(osVersion);
    // The heights above assume macOS's font metrics; where lines are taller (Linux fonts,
    // a larger scale) the window grows until every line shows, within the screen.
    if (FieldTextbox) {
        // The text box fills the window without margins, so each pixel added to the window goes to
        // its viewport.
        const int viewport = FieldTextbox->viewport()->height() + (height - frame.height());
        const int needed = textHeightForLines(*FieldTextbox, static_cast<int>(theKeys.size()));
        height += std::max(0, needed - viewport);
    }
    if (const QScreen* screen = window->screen())
        height = std::min(height, screen->availableGeometry().height());
    if (height == frame.height())
        return;
    window->setGeometry(frame.x(), frame.y(), frame.width(), height);
    window->update();
}

// For 26 lines of 18 pixels and a document margin of 4 this gives 468 + 8 + 1 = 477. It counts one
// row for each line, which holds because the text box does not wrap.
int textHeightForLines(const QPlainTextEdit& text, int lines)
{
    const QFontMetrics metrics(text.font());
    const auto margin = static_cast<int>(std::ceil(text.document()->documentMargin()));
    return lines * metrics.lineSpacing() + 2 * margin + 1;
}

FieldWindowController::FieldWindowController(QObject* parent) : WindowController(parent) {}

QWidget* FieldWindowController::makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    // Closing destroys the window and its text box, while the view controller lives on; its
    // QPointer then becomes null.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(u"fieldWindow"_s);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* textbox = new QPlainTextEdit(window);
    textbox->setObjectName(u"FieldTextbox"_s);
    textbox->setReadOnly(true);
    // Must follow setReadOnly(), which sets the interaction flags itself and would drop selection
    // by keyboard.
    textbox->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    textbox->setLineWrapMode(QPlainTextEdit::NoWrap);
    textbox->setFont(fieldTextFont());
    layout->addWidget(textbox);

    window->resize(kFieldWindowStoryboardSize);
    viewController_.FieldTextbox = textbox;
    return window;
}

void FieldWindowController::windowDidLoad()
{
    viewController_.viewDidLoad();
}

void FieldWindowController::windowDidAppear()
{
    viewController_.viewDidAppear(window());
}

std::unique_ptr<WindowController> makeFieldWindowController(QObject* parent)
{
    return std::make_unique<FieldWindowController>(parent);
}

void registerFieldWindow(Storyboard& storyboard)
{
    storyboard.registerController<FieldWindowController>(kFieldWindowController);
}

} // namespace lumora
