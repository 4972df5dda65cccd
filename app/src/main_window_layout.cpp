/*
 * Creates the main window's controls, arranges them in rows and returns pointers to them, which
 * ViewController connects and fills. The setUp functions run first and fill a MainWindowOutlets;
 * the row functions then read those pointers, so a control has to exist before the row that places
 * it is built. The controls get the central widget as parent, so Qt's object tree deletes them
 * with the window, not the returned struct.
 */
#include "app/main_window_layout.h"

#include "app/copiable_date_picker.h"
#include "app/list_combo_box.h"
#include "app/lumora_main_window.h"
#include "app/period_stepper.h"
#include "app/progress_spinner.h"

#include <results_view/find_bar.h>
#include <results_view/results_view.h>
#include <retrieval/log_query.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lumora {

namespace {

// The buddy is the control that the caption's mnemonic focuses: Alt+P on "&Period" goes to the
// period field where the platform uses mnemonics. The accessible name is the caption without its
// mark, "P&redicate" giving "Predicate", and a name set earlier is kept.
QLabel* makeCaption(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    // A screen reader announces the control by its caption, not by what it holds.
    if (buddy->accessibleName().isEmpty())
        buddy->setAccessibleName(QString(text).remove(u'&'));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The label starts empty and gets its text later. Mouse selection is switched on because a plain
// label's text could not be copied.
QLabel* makeStatusLabel(const QString& name, const QString& tip, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAccessibleName(name);
    label->setToolTip(tip);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void setUpQueryControls(MainWindowOutlets& o, QWidget* parent)
{
    o.textTimePeriod = new QLineEdit(parent);
    o.textTimePeriod->setAlignment(Qt::AlignRight);
    o.textTimePeriod->setMaxLength(12);
    // The width is measured in the field's own font, with one digit more than "-1000" needs, so it
    // follows the user's font size.
    const int digits = QFontMetrics(o.textTimePeriod->font()).horizontalAdvance(u"-00000"_s);
    o.textTimePeriod->setFixedWidth(digits + 16);
    o.textTimePeriod->setToolTip(
        u"Length of the period in units: negative before the base date, positive after it (-1000 to 1000)"_s);

    o.periodStep = new PeriodStepper(parent);
    // The range comes before any value, because PeriodStepper::setValue clamps into whatever range
    // is set at that moment.
    o.periodStep->setRange(int(kMinTimePeriod), int(kMaxTimePeriod));
    // The arrows stand beside the field, no taller than it.
    o.periodStep->setFixedHeight(o.textTimePeriod->sizeHint().height());
    o.periodStep->setToolTip(u"Step the period by one unit"_s);
    o.periodStep->setAccessibleName(u"Period stepper"_s);

    o.popupTimeUnits = new QComboBox(parent);
    o.popupTimeUnits->setToolTip(u"Unit of the period"_s);
    o.popupTimeUnits->setAccessibleName(u"Period unit"_s);

    o.textBaseDate = new copiableDatePicker(parent);
    o.textBaseDate->setToolTip(
        u"Base date of the period. Copy puts it on the pasteboard; pasting a copied date sets it"_s);

    o.nowButton = new QPushButton(u"Now"_s, parent);
    o.nowButton->setToolTip(u"Set the base date to the present moment"_s);
    o.nowButton->setAutoDefault(false);

    o.comboPredicate = new ListComboBox(parent);
    // The size hint then allows for 28 characters even while the list is empty; the stretch factor
    // in queryRow adds the row's spare width.
    o.comboPredicate->setMinimumContentsLength(28);
    o.comboPredicate->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    o.comboPredicate->setToolTip(u"Predicate for the log command: choose a named one or type your own"_s);

    o.getLogButton = new QPushButton(u"Get Log"_s, parent);
    o.getLogButton->setDefault(true);
    o.getLogButton->setToolTip(u"Fetch the entries of the period with the log command"_s);

    o.progressSpinner = new ProgressSpinner(parent);
    o.progressSpinner->setToolTip(u"Working…"_s);
    o.progressSpinner->setAccessibleName(u"Working"_s);
    o.followButton = new QPushButton(u"Follow"_s, parent);
    // A click flips the button's own check mark; ViewController::showFollowState later sets it to
    // what Follow really is.
    o.followButton->setCheckable(true);
    o.followButton->setAutoDefault(false);
    o.followButton->setToolTip(u"Add the live log's entries as they come (log stream)"_s);
    o.followButton->setAccessibleName(u"Follow"_s);
    o.fetchProgress = new QLabel(parent);
    o.fetchProgress->setAccessibleName(u"Fetch progress"_s);
    // Reserving the width of a long sample keeps the row from shifting while the text grows from
    // "Read 1.0 MB…" to "Parsing 999.9 MB…".
    o.fetchProgress->setMinimumWidth(
        o.fetchProgress->fontMetrics().horizontalAdvance(u"Parsing 999.9 MB…"_s));
    // This label and Stop start hidden; ViewController::showFetchProgress reveals both once a
    // fetch has run for half a second.
    o.fetchProgress->hide();
    o.stopButton = new QPushButton(u"Stop"_s, parent);
    o.stopButton->setToolTip(u"End the running command and keep the entries shown (Esc)"_s);
    o.stopButton->setAccessibleName(u"Stop"_s);
    o.stopButton->hide();
}

void setUpDisplayControls(MainWindowOutlets& o, QWidget* parent)
{
    o.comboFilter = new ListComboBox(parent);
    o.comboFilter->setMinimumContentsLength(16);
    o.comboFilter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    o.comboFilter->setToolTip(
        u"Show only entries whose message contains this text (a name starting with * is a regular expression)"_s);

    o.comboStyle = new ListComboBox(parent);
    o.comboStyle->setMinimumContentsLength(16);
    o.comboStyle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    o.comboStyle->setToolTip(u"Which fields each line shows, and how: a named style or a style string"_s);
}

void setUpResults(MainWindowOutlets& o, QWidget* parent)
{
    o.theResText = new ResultsView(parent);
    o.theResText->setToolTip(QString());
    o.theResText->setAccessibleName(u"Log entries"_s);
    o.theResText->setMinimumSize(320, 160);
    // Both outlets name the same widget, so only one of them goes into the layout.
    o.resultScroller = o.theResText;
    // The find bar is given the view it works on, so the view must be created before it.
    o.findBar = new FindBar(o.theResText, parent);

    o.entryCount =
        makeStatusLabel(u"Entries fetched"_s,
                        u"Entries fetched (in parentheses while the number shown is limited)"_s, parent);
    o.lineCount = makeStatusLabel(u"Lines shown"_s, u"Lines shown"_s, parent);
    o.selectionStatus = makeStatusLabel(u"Filter state"_s, u"State of the text filter"_s, parent);
    o.liveSourceIndicator = makeStatusLabel(
        u"Live source"_s, u"Where the stand-in log command reads the live log (Preferences: Log source)"_s,
        parent);
    o.fileSourceIndicator = makeStatusLabel(
        u"Log source"_s, u"Shown when the entries come from a logarchive or tracev3 file"_s, parent);
}

// The field and its stepper share an inner layout without spacing, so that they read as one
// control. The mnemonic letters here and in displayRow must stay distinct (P, B, R, F, S): a
// letter used twice no longer leads straight to one control.
QLayout* queryRow(const MainWindowOutlets& o, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->addWidget(makeCaption(u"&Period"_s, o.textTimePeriod, parent));
    auto* period = new QHBoxLayout;
    period->setSpacing(0);
    period->addWidget(o.textTimePeriod);
    period->addWidget(o.periodStep);
    row->addLayout(period);
    row->addWidget(o.popupTimeUnits);
    row->addSpacing(8);
    row->addWidget(makeCaption(u"&Base date"_s, o.textBaseDate, parent));
    row->addWidget(o.textBaseDate);
    row->addWidget(o.nowButton);
    row->addSpacing(8);
    row->addWidget(makeCaption(u"P&redicate"_s, o.comboPredicate, parent));
    // The only stretch factor in this row, so the predicate box takes the width the other controls
    // leave.
    row->addWidget(o.comboPredicate, 1);
    row->addWidget(o.getLogButton);
    row->addWidget(o.followButton);
    row->addWidget(o.progressSpinner);
    row->addWidget(o.fetchProgress);
    row->addWidget(o.stopButton);
    return row;
}

QLayout* displayRow(const MainWindowOutlets& o, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->addWidget(makeCaption(u"&Filter"_s, o.comboFilter, parent));
    row->addWidget(o.comboFilter, 1);
    row->addSpacing(8);
    row->addWidget(makeCaption(u"&Style"_s, o.comboStyle, parent));
    // The same factor as the filter box, so the two share the spare width evenly.
    row->addWidget(o.comboStyle, 1);
    return row;
}

QLayout* statusRow(const MainWindowOutlets& o)
{
    auto* row = new QHBoxLayout;
    row->addWidget(o.entryCount);
    row->addSpacing(12);
    row->addWidget(o.lineCount);
    row->addSpacing(12);
    // Stretching this label pushes the two source indicators to the right edge.
    row->addWidget(o.selectionStatus, 1);
    row->addWidget(o.liveSourceIndicator);
    row->addWidget(o.fileSourceIndicator);
    return row;
}

// Links the widgets pair by pair, each to its predecessor in the array: ten widgets make nine
// calls. The call is qualified with QWidget because this function's own name would hide Qt's.
void setTabOrder(const MainWindowOutlets& o)
{
    QWidget* const order[] = {o.textTimePeriod, o.popupTimeUnits, o.textBaseDate, o.nowButton,
                              o.comboPredicate, o.getLogButton,   o.followButton, o.comboFilter,
                              o.comboStyle,     o.theResText};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

} // namespace

MainWindowOutlets layOutMainWindow(LumoraMainWindow& window)
{
    auto* central = new QWidget(&window);
    MainWindowOutlets outlets;
    setUpQueryControls(outlets, central);
    setUpDisplayControls(outlets, central);
    setUpResults(outlets, central);

    // Constructing the layout on the central widget installs it there, and addLayout hands each
    // row over to it, so nothing here needs deleting by hand.
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(10, 8, 10, 6);
    column->setSpacing(6);
    column->addLayout(queryRow(outlets, central));
    column->addLayout(displayRow(outlets, central));
    // Only the results view has a stretch factor, so a taller window gives its extra height to the
    // log.
    column->addWidget(outlets.theResText, 1);
    column->addWidget(outlets.findBar);
    column->addLayout(statusRow(outlets));

    window.setCentralWidget(central);
    setTabOrder(outlets);
    window.setMinimumSize(760, 360);
    // This size holds until ViewController::restoreFrame puts a stored geometry in its place.
    window.resize(1180, 720);
    return outlets;
}

} // namespace lumora
