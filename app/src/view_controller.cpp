/*
 * Drives one log window: its controls and menu actions become a query, the query a command on a
 * worker, and the command's entries a styled text. getLogButton starts that path and fetchFinished
 * stores the entries in the owning document, from where renderInBackground shows the first lines
 * and then the whole text. With Follow on, a live stream adds entries through entriesArrived and
 * takeArrivals. At most one fetch, one rendering and one stream are held at a time, and starting a
 * new one cancels the old. The outlets exist only after makeWindow, so methods reachable earlier
 * check for a loaded window.
 */
#include "app/view_controller.h"

#include "app/app_delegate.h"
#include "app/application_menus.h"
#include "app/copiable_date_picker.h"
#include "app/list_combo_box.h"
#include "app/lumora_main_window.h"
#include "app/outside_paths.h"
#include "app/period_stepper.h"
#include "app/progress_spinner.h"

#include <core/csv.h>
#include <core/renderer.h>
#include <document/document.h>
#include <platform/admin_command.h>
#include <platform/dialogs.h>
#include <platform/journal.h>
#include <platform/log_command.h>
#include <platform/notification_center.h>
#include <platform/pasteboard.h>
#include <platform/system_info.h>
#include <platform/text.h>
#include <platform/text_style.h>
#include <platform/window_geometry.h>
#include <results_view/find_bar.h>
#include <results_view/results_view.h>
#include <retrieval/error_lines.h>
#include <settings/default_lists.h>
#include <settings/defaults_installation.h>
#include <settings/list_loading.h>
#include <settings/list_transfer.h>
#include <settings/reading_rules.h>
#include <settings/settings_keys.h>
#include <settings/window_settings.h>
#include <vocabulary/notifications.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace lumora {

namespace {

void setItemState(const SharedMenu& menu, const QString& title, bool on)
{
    if (QAction* item = menu.item(title))
        item->setChecked(on);
}

// Where the system has no signposts the item is hidden and disabled and its check mark left alone;
// where it has them, all three are set, so an item hidden earlier comes back.
void setSignpostItemState(const SharedMenu& menu, const QString& title, bool on, int osVersion)
{
    QAction* item = menu.item(title);
    if (!item)
        return;
    const bool exists = signpostSettingsExist(osVersion);
    item->setVisible(exists);
    item->setEnabled(exists);
    if (exists)
        item->setChecked(on);
}

// Freeing the entries of a large fetch takes long; the main thread need not wait for it.
// The entries are immutable and shared by count, so whoever lets go last frees them.
void releaseInBackground(std::shared_ptr<const ParsedLog> entries)
{
    // With another owner left, letting go here merely lowers a count, and below 10,000 entries the
    // freeing is quick enough for this thread. Sharing the count also means a rendering that still
    // reads the old entries keeps them alive.
    if (!entries || entries.use_count() > 1 || entries->size() < 10000)
        return;
    // The pointer is moved, not copied, into the task: a copy left here would make this thread a
    // possible last owner, and the long freeing would fall to it after all.
    QThreadPool::globalInstance()->start([entries = std::move(entries)]() mutable { entries.reset(); });
}

// A large text that is replaced is freed the same way.
void releaseInBackground(StyledText text)
{
    // 1 << 20 is 1,048,576 text units; anything shorter is freed on the spot.
    constexpr qsizetype kLargeText = qsizetype(1) << 20;
    if (text.text().size() < kLargeText)
        return;
    // Wrapped in a shared pointer, so that the task carries a pointer and no copy of the large
    // text is made on the way to the pool.
    auto released = std::make_shared<StyledText>(std::move(text));
    QThreadPool::globalInstance()->start([released = std::move(released)]() mutable { released.reset(); });
}

// What the status line says after a rendering whose pattern filter gave up somewhere.
QString patternTimeText(const SelectionStatus& status)
{
    // Giving up altogether outranks single entries that took too long, as it explains more of what
    // is missing. With neither, the result is empty and the status line leaves it out.
    if (status.budgetExhausted)
        return u"The filter's pattern took too long: later entries were not searched."_s;
    if (status.timedOutEntries == 1)
        return u"The filter's pattern took too long on 1 entry, which is not shown."_s;
    if (status.timedOutEntries > 1)
        return u"The filter's pattern took too long on %1 entries, which are not shown."_s.arg(
            status.timedOutEntries);
    return {};
}

// A starred filter that is no pattern still filters, by its text: the user learns why.
QString refusedPatternText(const SelectionStatus& status)
{
    if (!status.patternRefused)
        return {};
    const QString reason = status.patternError.isEmpty() ? u"it is empty"_s : status.patternError;
    // Both values go into one arg call, which fills the places in a single pass. Chained calls
    // would treat a "%2" inside the error text as a place to fill.
    return u"The filter's pattern is not valid (%1): it looks for the text “%2” instead."_s.arg(
        reason, status.containedText);
}

// The cap counts the entries of the shown kinds, the filtered-out ones included.
QString capStoppedText(const RenderResult& result, qint64 cap)
{
    if (!result.capStopped)
        return {};
    const QString text =
        u"Stopped at the entry limit (%1): %2 shown of the first %3 entries of the shown kinds, %4 later ones not read."_s;
    return text.arg(cap).arg(result.shownEntries).arg(result.passedEntries).arg(result.unreadEntries);
}

// A free function rather than a method, because a collection can fail after its window has gone;
// the parent is then null.
void runActionErrorAlert(QWidget* parent, const QString& message, const QString& detail = {})
{
    platform::AlertSpec alert;
    alert.style = platform::AlertSpec::Style::Critical;
    alert.messageText = u"An error occurred in your last action:"_s;
    alert.informativeText = message;
    alert.detailedText = detail;
    platform::dialogs().runAlert(parent, alert);
}

} // namespace

ViewController::ViewController(QObject* parent)
    : WindowController(parent),
      specPredList(initialCustomList()),
      specFiltList(initialCustomList()),
      specStyleList(initialCustomList()),
      runAsAdministrator(platform::runWithAdministratorRights)
{}

// Cancels all three kinds of work before the window is destroyed, since their callbacks write to
// its outlets.
ViewController::~ViewController()
{
    // A window that closes ends its command; its worker then finishes at once.
    if (runningFetch_)
        runningFetch_->cancel();
    if (renderJob_)
        renderJob_->cancel();
    if (runningStream_)
        runningStream_->cancel();
    // The observer registered in windowDidLoad calls loadCusMenu on this object, so it must be
    // gone before the object is.
    platform::NotificationCenter::instance().removeObserver(this);
    destroyWindow();
}

// The document is the parent object. The result is null when the parent is missing or of another
// type, and callers have to allow for that.
Document* ViewController::document() const
{
    return qobject_cast<Document*>(parent());
}

QWidget* ViewController::makeWindow()
{
    auto* window = new LumoraMainWindow;
    // The outlets come first: connectControls dereferences them.
    outlets_ = layOutMainWindow(*window);
    if (ApplicationMenus* menus = ApplicationMenus::instance())
        menus->populate(window->menuBar());
    // The menu actions and the View menu are shared between windows, so the window that becomes
    // active claims them and puts its own settings into the check marks.
    connect(window, &LumoraMainWindow::becameMainWindow, this, [this] {
        if (ApplicationMenus* menus = ApplicationMenus::instance())
            menus->setMainWindowController(this);
        updateViewMenuStates();
    });
    connectControls();
    restoreFrame(*window);
    // The frame is stored while the window still has its geometry. The stream is ended here and
    // not left to the destructor, so no more entries are taken for a window on its way out.
    connect(window, &LumoraMainWindow::closing, this, [this, window] {
        storeFrame(*window);
        endStream();
    });
    // After the drop has ended: its alert must not hold the dragging application.
    connect(window, &LumoraMainWindow::urlsDropped, this, &ViewController::openDropped, Qt::QueuedConnection);
    return window;
}

void ViewController::connectControls()
{
    const MainWindowOutlets& o = outlets_;
    connect(o.periodStep, &PeriodStepper::stepped, this, &ViewController::stepSetPeriod);
    // This signal comes with Return or the loss of focus. A query started by a shortcut can come
    // before it, which is why currentQuery reads the field itself.
    connect(o.textTimePeriod, &QLineEdit::editingFinished, this, &ViewController::textSetPeriod);
    connect(o.nowButton, &QPushButton::clicked, this, &ViewController::setTheNowButton);
    connect(o.getLogButton, &QPushButton::clicked, this, &ViewController::getLogButton);
    connect(o.followButton, &QPushButton::clicked, this, &ViewController::setFollow);
    connect(o.stopButton, &QPushButton::clicked, this, &ViewController::stopFetch);
    // Esc stops only while Stop shows; the find bar takes it first when it has the focus.
    o.stopButton->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(o.comboStyle, &ListComboBox::actionTriggered, this, &ViewController::setStyleCombo);
    connect(o.comboFilter, &ListComboBox::actionTriggered, this, &ViewController::setFilterCombo);
    // Return in the predicate box asks for the log, as the window's default button.
    connect(o.comboPredicate, &ListComboBox::returnPressed, this, &ViewController::getLogButton);
    // While a rendering is under way the view may hold only its first lines; a request that needs
    // them all makes completeRendering finish the job at once.
    connect(o.theResText, &ResultsView::wholeTextNeeded, this, &ViewController::completeRendering);
    connect(o.textBaseDate, &copiableDatePicker::pasteRequested, this, &ViewController::paste);
    // The index is -1 while the box is emptied; ignoring it keeps the last real unit in the state
    // instead of an index that names none.
    connect(o.popupTimeUnits, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        theTimeSelStr = outlets_.popupTimeUnits->itemText(index);
        state.timeUnitIndex = index;
    });
}

// The order matters: the system version is needed for the defaults and the state, and the defaults
// must be in the store before the state is read from it.
void ViewController::windowDidLoad()
{
    osVersion = platform::osVersion();
    if (needsDefaults(platform::settingsStore()))
        installDefaultsIntoWindow();
    state = readMainWindowState(platform::settingsStore(), osVersion);
    outlets_.progressSpinner->hide();
    fillTimeUnits();
    // The value is read back after it is set, so the state holds what the stepper accepted even if
    // the stored period lay outside its range.
    outlets_.periodStep->setValue(state.timePeriod);
    state.timePeriod = outlets_.periodStep->value();
    // The boxes start with the texts their fields start with, which a stored selection
    // of none (-1) keeps.
    outlets_.comboPredicate->setText(thePredicateStr);
    outlets_.comboFilter->setText(theFilterStr);
    outlets_.comboStyle->setText(theStyleStr);
    loadCustomLists();
    outlets_.textBaseDate->setReferenceSeconds(platform::currentReferenceSeconds());
    outlets_.theResText->restyleFont(state.fontSize);
    platform::NotificationCenter::instance().addObserver(kCustomsChanged, this, [this] { loadCusMenu(); });
}

// The lists just written to the store are also taken into the members, which loadCustomLists
// passes on when it reads the store later.
void ViewController::installDefaultsIntoWindow()
{
    const InstalledDefaults installed = installDefaults(platform::settingsStore(), osVersion);
    specPredList = installed.predicates;
    specFiltList = installed.filters;
    specStyleList = installed.styles;
    theReplaceOnImport = installed.replaceOnImport;
}

void ViewController::fillTimeUnits()
{
    QComboBox* units = outlets_.popupTimeUnits;
    // Filling the box moves its index, which the state follows.
    const int stored = state.timeUnitIndex;
    units->clear();
    units->addItems(timeUnitsList);
    // With a stored index of 2, clear reports -1, which is ignored; adding the items selects 0,
    // which the handler writes into the state; this line then brings box and state back to 2.
    units->setCurrentIndex(stored);
    theTimeSelStr = units->currentText();
}

// Sets the starting texts of a window that has fetched nothing yet, and takes hold of the shared
// View menu. Until then myViewMenu is null and updateViewMenuStates does nothing.
void ViewController::windowDidAppear()
{
    QWidget* window = this->window();
    window->setWindowTitle(u"Lumora"_s);
    if (ApplicationMenus* menus = ApplicationMenus::instance()) {
        const SharedMenu* view = menus->menu(u"View"_s);
        if (view) {
            myViewMenu = view;
            updateViewMenuStates();
        }
        menus->setMainWindowController(this);
    }
    // A stored setting may say yes to signposts on a system that has none. It is switched off here
    // because the hidden menu items give the user no way to do it.
    if (!signpostSettingsExist(osVersion)) {
        state.shown.showSignposts = false;
        state.fetched.fetchSignposts = false;
    }
    outlets_.entryCount->setText(u"0 logs"_s);
    outlets_.lineCount->setText(u"0 lines"_s);
    outlets_.fileSourceIndicator->setText(QString());
    state.timePeriod = outlets_.periodStep->value();
    outlets_.textTimePeriod->setText(QString::number(state.timePeriod));
}

// Reads the three lists from the store and fills their boxes. Each row binds a list, its box and
// the field for the current text by reference, so the loop writes straight into the members.
void ViewController::loadCustomLists()
{
    const platform::SettingsStore& store = platform::settingsStore();
    const struct {
        CustomListKind kind;
        NamedSpecList& list;
        ListComboBox* box;
        QString& current;
    } boxes[] = {{CustomListKind::Predicate, specPredList, outlets_.comboPredicate, thePredicateStr},
                 {CustomListKind::Filter, specFiltList, outlets_.comboFilter, theFilterStr},
                 {CustomListKind::Style, specStyleList, outlets_.comboStyle, theStyleStr}};
    for (const auto& each : boxes) {
        LoadedCustomList loaded = loadCustomList(store, each.kind, each.list);
        each.list = std::move(loaded.list);
        each.box->replaceItems(loaded.names);
        // replaceItems keeps the text but leaves nothing selected. An index outside the list keeps
        // that text as a typed one; a valid index puts the item's name in its place. The field on
        // the next line is read afterwards, so it agrees with the box in both cases.
        each.box->selectItem(loaded.selectedIndex);
        each.current = each.box->text();
    }
}

// Shows the lists that importPrefs has put into the members, then writes them to the store. Unlike
// loadCustomLists it reads nothing from the store, which still holds the old lists at this point.
void ViewController::reloadListsAfterImport()
{
    const struct {
        const NamedSpecList& list;
        ListComboBox* box;
        QString& current;
    } boxes[] = {{specPredList, outlets_.comboPredicate, thePredicateStr},
                 {specFiltList, outlets_.comboFilter, theFilterStr},
                 {specStyleList, outlets_.comboStyle, theStyleStr}};
    for (const auto& each : boxes) {
        each.box->replaceItems(namesOf(each.list));
        // Each box goes to its first item. For an empty list index 0 is out of range, and the box
        // keeps its text as a typed one.
        each.box->selectItem(0);
        each.current = each.box->text();
    }
    writeCustomLists(platform::settingsStore(), specPredList, specFiltList, specStyleList);
}

// Works in three passes: remember each box's index and text, reload everything from the store,
// then settle what is selected. The remembering must come first, since the reload overwrites all
// three boxes.
void ViewController::loadCusMenu()
{
    // What the user typed or chose survives a change made elsewhere, where it still can.
    struct Shown {
        ListComboBox* box;
        int index;
        QString text;
        QString& current;
    };
    Shown shown[] = {{outlets_.comboPredicate, 0, {}, thePredicateStr},
                     {outlets_.comboFilter, 0, {}, theFilterStr},
                     {outlets_.comboStyle, 0, {}, theStyleStr}};
    for (Shown& each : shown) {
        // A typed text gives -1 here, even when it equals an item's name.
        each.index = each.box->indexOfSelectedItem();
        each.text = each.box->text();
    }
    loadCustomLists();
    for (Shown& each : shown) {
        QStringList names;
        for (int i = 0; i < each.box->count(); ++i)
            names << each.box->itemText(i);
        // The choice is made from the old index and text, the new names and the selection the
        // reload arrived at. A negative result means that the old text stays as a typed one.
        const int kept =
            selectionAfterListChange(each.index, each.text, names, each.box->indexOfSelectedItem());
        // The text goes back before selectItem is called: with a negative index that method keeps
        // whatever the box holds, which after the reload would be the stored item's name.
        if (kept < 0)
            each.box->setText(each.text);
        each.box->selectItem(kept);
        each.current = each.box->text();
    }
    // Of the display settings only the cap is read again; the window's own switches stay as the
    // user left them.
    state.shown.logCap = readLogLimit(platform::settingsStore());
}

// Copies the state into the check marks and never the other way, so every method that changes a
// switch has to call it.
void ViewController::updateViewMenuStates()
{
    if (!myViewMenu)
        return;
    const SharedMenu& menu = *myViewMenu;
    setItemState(menu, u"Limit entries shown"_s, state.shown.limitEntries);
    setItemState(menu, u"Show log entries"_s, state.shown.showLogEntries);
    setSignpostItemState(menu, u"Show Signposts"_s, state.shown.showSignposts, osVersion);
    setItemState(menu, u"Show Activities"_s, state.shown.showActivities);
    setItemState(menu, u"Get info messages"_s, state.fetched.fetchInfo);
    setSignpostItemState(menu, u"Get Signposts"_s, state.fetched.fetchSignposts, osVersion);
    setItemState(menu, u"Get Debug"_s, state.fetched.fetchDebug);
    setItemState(menu, u"Follow"_s, follow);
}

// Called so that a save holds the whole text: while a rendering runs, the view has only the first
// lines, and savedText would return just those.
void ViewController::completeSavedText()
{
    completeRendering();
}

// The result is a reference, so the empty text returned when there is no view has to be static; a
// local one would be gone before the caller could read it.
const StyledText& ViewController::savedText() const
{
    static const StyledText none;
    return outlets_.theResText ? outlets_.theResText->styledText() : none;
}

void ViewController::appendToSavedText(const QString& text)
{
    if (outlets_.theResText)
        outlets_.theResText->appendInFont(text, FontRole::Default);
}

RtfStyle ViewController::rtfStyle() const
{
    // A file is read on white paper whatever the window's appearance: the light shades.
    QPalette paper;
    paper.setColor(QPalette::Base, Qt::white);
    paper.setColor(QPalette::Text, Qt::black);
    RtfStyle style;
    for (const TextColor color : {TextColor::Standard, TextColor::Red, TextColor::Green, TextColor::Blue}) {
        const QColor shade = platform::textColor(color, paper);
        // The colour's enumerator value is its place in the array, so the array needs a slot for
        // each of the four values in the loop.
        style.colors[static_cast<std::size_t>(color)] =
            RtfColor{static_cast<std::uint8_t>(shade.red()), static_cast<std::uint8_t>(shade.green()),
                     static_cast<std::uint8_t>(shade.blue())};
    }
    // QFontInfo reports the family the system really uses, which can differ from the one asked
    // for. The file then names a font that matches what the window shows.
    style.monospacedFamily = QFontInfo(platform::monospacedFont(state.fontSize)).family();
    style.defaultFamily =
        QFontInfo(platform::fontForRole(FontRole::Default, platform::kDefaultFontPoints)).family();
    style.defaultFontPoints = platform::kDefaultFontPoints;
    return style;
}

// Fetches the stretch of time given by a start and a length. It fills in the visible controls and
// then acts as the Get Log button does, because currentQuery takes the period and the base date
// from the controls. Without a loaded window there are none, and nothing happens.
void ViewController::fetchBin(ReferenceSeconds start, double seconds)
{
    if (!isWindowLoaded())
        return;
    const UnitPeriod period = periodCovering(seconds);
    state.timePeriod = period.timePeriod;
    outlets_.textTimePeriod->setText(QString::number(period.timePeriod));
    outlets_.periodStep->setValue(static_cast<int>(period.timePeriod));
    // Selecting the unit also updates state.timeUnitIndex, through the handler set in
    // connectControls.
    outlets_.popupTimeUnits->setCurrentIndex(period.timeUnitIndex);
    outlets_.textBaseDate->setReferenceSeconds(start.value);
    getLogButton();
}

void ViewController::showActionErrorAlert(const QString& message, const QString& detail)
{
    runActionErrorAlert(isWindowLoaded() ? window() : nullptr, message, detail);
}

// Takes the stored frame only if its size is believable: a width or height of zero, below zero or
// from 32,768 up leaves the window at its default size.
void ViewController::restoreFrame(QWidget& window)
{
    const platform::SettingsStore& store = platform::settingsStore();
    const qint64 width = store.readInteger(keys::kMainWindowWidth);
    const qint64 height = store.readInteger(keys::kMainWindowHeight);
    constexpr qint64 kLargest = 1 << 15;
    if (width > 0 && height > 0 && width < kLargest && height < kLargest) {
        // Clamped while still 64 bits wide, so that the casts to int below cannot overflow: a
        // stored 5,000,000,000 becomes 32,768. Fitting the window to the screen then deals with a
        // position that is too far out.
        const qint64 x = std::clamp<qint64>(store.readInteger(keys::kMainWindowX), -kLargest, kLargest);
        const qint64 y = std::clamp<qint64>(store.readInteger(keys::kMainWindowY), -kLargest, kLargest);
        window.setGeometry(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                           static_cast<int>(height));
    }
    platform::fitWindowToScreen(window);
}

// geometry leaves out the title bar and borders, and restoreFrame sets the same rectangle with
// setGeometry. Storing the outer frame instead would make the window shift each time it is
// reopened.
void ViewController::storeFrame(const QWidget& window)
{
    platform::SettingsStore& store = platform::settingsStore();
    const QRect frame = window.geometry();
    store.writeInteger(keys::kMainWindowX, frame.x());
    store.writeInteger(keys::kMainWindowY, frame.y());
    store.writeInteger(keys::kMainWindowWidth, frame.width());
    store.writeInteger(keys::kMainWindowHeight, frame.height());
}

ActionHandler ViewController::handlerFor(MenuAction action)
{
    static const ActionMap<ViewController> map{
        {actions::getLogButton, &ViewController::getLogButton},
        {actions::setFollow, &ViewController::setFollow},
        {actions::showFind, &ViewController::showFind},
        {actions::findNext, &ViewController::findNext},
        {actions::findPrevious, &ViewController::findPrevious},
        {actions::doConversion, &ViewController::doConversion},
        {actions::setLimit, &ViewController::setLimit},
        {actions::setShowLogEntries, &ViewController::setShowLogEntries},
        {actions::setShowSignposts, &ViewController::setShowSignposts},
        {actions::setShowActivities, &ViewController::setShowActivities},
        {actions::setFetchInfo, &ViewController::setFetchInfo},
        {actions::setFetchSignposts, &ViewController::setFetchSignposts},
        {actions::setFetchDebug, &ViewController::setFetchDebug},
        {actions::cmdMakeLog, &ViewController::cmdMakeLog},
        {actions::setLogarchiveSource, &ViewController::setLogarchiveSource},
        {actions::paste, &ViewController::paste},
        {actions::incFontSize, &ViewController::incFontSize},
        {actions::decFontSize, &ViewController::decFontSize},
        {actions::doSaveDefaults, &ViewController::doSaveDefaults},
        {actions::exportPrefs, &ViewController::exportPrefs},
        {actions::importPrefs, &ViewController::importPrefs},
    };
    return map.bind(this, action);
}

void ViewController::stepSetPeriod()
{
    state.timePeriod = outlets_.periodStep->value();
    outlets_.textTimePeriod->setText(QString::number(state.timePeriod));
}

// The counterpart of stepSetPeriod: here the field leads and the stepper follows. The field's text
// is rewritten only when the reading asks for it; otherwise what the user typed is left alone.
void ViewController::textSetPeriod()
{
    const PeriodReading reading = readPeriodText(outlets_.textTimePeriod->text());
    state.timePeriod = reading.value;
    if (reading.rewriteField)
        outlets_.textTimePeriod->setText(QString::number(state.timePeriod));
    outlets_.periodStep->setValue(state.timePeriod);
}

void ViewController::setTheNowButton()
{
    outlets_.textBaseDate->setReferenceSeconds(platform::currentReferenceSeconds());
}

// Style and filter only change how entries already fetched are shown, so a new choice renders
// again without running a command. The predicate is part of the command instead, and choosing one
// has no effect until the next fetch.
void ViewController::setStyleCombo()
{
    rerenderLog();
}

void ViewController::setFilterCombo()
{
    rerenderLog();
}

void ViewController::showFind()
{
    outlets_.findBar->open();
}

void ViewController::findNext()
{
    outlets_.findBar->findNext();
}

void ViewController::findPrevious()
{
    outlets_.findBar->findPrevious();
}

// Gathers the query from the controls and the state. It is not const: it settles a period still
// being typed, and it updates the label that names the live source.
LogQuery ViewController::currentQuery()
{
    textSetPeriod();
    LogQuery query;
    query.timePeriod = state.timePeriod;
    query.timeUnitIndex = state.timeUnitIndex;
    query.baseDate = ReferenceSeconds{outlets_.textBaseDate->referenceSeconds()};
    const ListComboBox* predicate = outlets_.comboPredicate;
    // The index is -1 for a typed predicate, which is why the text is passed along with the list.
    query.predicate = chosenPredicate(predicate->indexOfSelectedItem(), predicate->count(), predicate->text(),
                                      specPredList);
    query.fetched = state.fetched;
    query.osVersion = osVersion;
    query.source = LogSource{theSourcePath, theSourceLogarchive, theSourceFile};
    query.commandHead = theCommandStr1;
    if (query.source.isLiveStore() || query.source.theSourcePath.isEmpty()) {
        query.standInSource =
            standInSourceArgument(readLogSourceChoice(platform::settingsStore()),
                                  platform::logCommandIsStandIn(), platform::journalHoldsReadableEntries());
        outlets_.liveSourceIndicator->setText(liveSourceDescription(query.standInSource));
    } else {
        outlets_.liveSourceIndicator->setText(QString());
    }
    return query;
}

// Starts a fetch and returns at once; the outcome comes to fetchFinished on a later turn of the
// event loop. The Get Log button, Return in the predicate box, fetchBin and openSource all end up
// here.
void ViewController::getLogButton()
{
    const LogQuery query = currentQuery();
    // Shared with the callback, which outlives this call: the dates in the command and those in
    // the window title then have the same form.
    auto formatter = std::make_shared<const platform::DateFormatter>(queryDateFormatter());
    const ShowCommand command = buildShowCommand(query, *formatter);
    // Storing the command also ends the window's untouched state, so paths from outside no longer
    // choose it as their target.
    theFullCmdStr = command.arguments;

    Document* const owner = document();
    if (!owner)
        return;
    // The window shows its latest query: an earlier command still running is ended, and
    // its outcome, silent, never arrives. So is the stream of the earlier query; Follow
    // starts again from the fetch's end.
    endRunningFetch();
    endStream();
    // Must follow endRunningFetch, which clears this same bit.
    setBusy(Busy::Fetching, true);
    owner->startDate = command.period.start;
    owner->endDate = command.period.end;
    const ReferenceSeconds start = command.period.start;
    // A copy is made so that each fetch has its own progress counters. A cancelled worker that is
    // still winding down cannot write into the counters of its successor.
    FetchOptions options = fetchOptions;
    options.progress = std::make_shared<FetchProgress>();
    fetchProgress_ = options.progress;
    fetchStarted_ = std::chrono::steady_clock::now();
    // The timer is made once and reused. It ticks ten times a second, but showFetchProgress stays
    // silent for the first half second.
    if (!fetchProgressTimer_) {
        fetchProgressTimer_ = new QTimer(this);
        fetchProgressTimer_->setInterval(100);
        connect(fetchProgressTimer_, &QTimer::timeout, this, &ViewController::showFetchProgress);
    }
    fetchProgressTimer_->start();
    // The document is held by a guarded pointer, as it may be deleted before the outcome arrives;
    // fetchFinished then receives null. The start date is captured by value because the document's
    // own date may have changed by then.
    runningFetch_ = startFetch(
        processingQueue.pool(), theFullCmdStr, this,
        [this, formatter, document = QPointer<Document>(owner), start](FetchOutcome outcome) {
            fetchFinished(std::move(outcome), *formatter, document.data(), start);
        },
        options);
}

// Gives up the current fetch and puts the progress display and spinner back. It also works with no
// fetch running, which lets getLogButton call it every time.
void ViewController::endRunningFetch()
{
    if (runningFetch_)
        runningFetch_->cancel();
    runningFetch_.reset();
    endFetchProgress();
    setBusy(Busy::Fetching, false);
}

void ViewController::stopFetch()
{
    if (!runningFetch_)
        return;
    endRunningFetch();
    // getLogButton ended the stream and counted on fetchFinished to start it again. A cancelled
    // fetch never gets there, so Follow is resumed here.
    if (follow)
        startStream();
    refreshStatusLine();
}

void ViewController::showFetchProgress()
{
    if (!fetchProgress_)
        return;
    // A quick fetch shows only the spinner; words and Stop would merely flicker.
    if (std::chrono::steady_clock::now() - fetchStarted_ < std::chrono::milliseconds(500))
        return;
    const QLocale locale;
    // Relaxed loads are enough, as the worker's counters are only displayed and no other data is
    // read on the strength of them. In an English locale 1,500,000 bytes read as "1.5 MB".
    const qint64 bytes = fetchProgress_->bytesRead.load(std::memory_order_relaxed);
    const QString size = locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    outlets_.fetchProgress->setText(fetchProgress_->parsing.load(std::memory_order_relaxed)
                                        ? u"Parsing %1…"_s.arg(size)
                                        : u"Read %1…"_s.arg(size));
    outlets_.fetchProgress->show();
    outlets_.stopButton->show();
}

// With the counters gone, showFetchProgress returns at its first check, so it cannot bring the
// words and the Stop button back.
void ViewController::endFetchProgress()
{
    fetchProgress_.reset();
    if (fetchProgressTimer_)
        fetchProgressTimer_->stop();
    outlets_.fetchProgress->hide();
    outlets_.fetchProgress->clear();
    outlets_.stopButton->hide();
}

// Takes the outcome of a fetch: a failure is reported and leaves the old entries and their text in
// place, while a log replaces the document's entries and is rendered. The document may be null if
// it was deleted meanwhile.
void ViewController::fetchFinished(FetchOutcome outcome, const platform::DateFormatter& formatter,
                                   Document* document, ReferenceSeconds startDate)
{
    // Only the newest fetch is ever delivered: it alone stops the spinner.
    runningFetch_.reset();
    endFetchProgress();
    // Follow goes on from here, whatever the fetch brought.
    const auto followOn = qScopeGuard([this] {
        // The guard runs at every return below, failures included. An alert waits for its answer
        // inside this method, and the user's next action may have begun another fetch or stream by
        // then; in that case none is started here.
        if (follow && !runningStream_ && !runningFetch_)
            startStream();
    });
    const QString program =
        fetchOptions.program.isEmpty() ? platform::logCommandPath() : fetchOptions.program;
    const QString failure = fetchFailureText(outcome, program, fetchOptions.maxOutputBytes, theFullCmdStr);
    if (!failure.isEmpty()) {
        // The spinner stops before the alert opens, or it would keep turning until the user
        // answered.
        setBusy(Busy::Fetching, false);
        showActionErrorAlert(failure, firstErrorLines(outcome.errorOutput));
        return;
    }
    theNowStr = formatter.format(platform::currentReferenceSeconds());
    if (!document) {
        setBusy(Busy::Fetching, false);
        return;
    }
    fetchWarning_ = fetchWarningText(outcome.errorOutput);
    refreshStatusLine();
    if (!outcome.log) {
        // The document gets an empty log, not a null one, which lets the status text tell "no
        // entries" from "nothing fetched yet".
        releaseInBackground(std::exchange(document->theJSONDictionaries, ParsedLog::empty()));
        setBusy(Busy::Fetching, false);
        return;
    }
    // The new log is in place before the old one is let go. A rendering that still reads the old
    // entries holds its own share of them.
    releaseInBackground(std::exchange(document->theJSONDictionaries, std::move(outcome.log)));
    document->setDisplayName(u"Lumora_"_s + formatter.format(startDate.value));
    if (isWindowLoaded())
        window()->setWindowTitle(document->displayName());
    // A rendering still under way belongs to the entries just replaced; left running, it would
    // write its text over the new one.
    endRendering();
    // Entries render as a change of style does, the first lines at once; an empty log's
    // empty text and counters are made here.
    if (document->theJSONDictionaries->size() > 0)
        renderInBackground();
    else if (std::optional<StyledText> text = renderLogText())
        showStyledText(std::move(*text));
    // Without a delegate the series is built, so only an explicit switch-off prevents it. An empty
    // log has nothing to build one from.
    const AppDelegate* delegate = AppDelegate::instance();
    if (!(delegate && delegate->dontShowGraphView) && document->theJSONDictionaries->size() > 0)
        document->buildEntrySeries();
    // Cleared after the rendering has begun and set its own bit, so the spinner turns on without a
    // break.
    setBusy(Busy::Fetching, false);
}

void ViewController::rerenderLog()
{
    const Document* owner = document();
    if (!owner || !owner->theJSONDictionaries || owner->theJSONDictionaries->size() == 0)
        return;
    renderInBackground();
}

// Shows the current entries with the current settings. The caller must have made sure that there
// is a document with a log, as rerenderLog and fetchFinished do.
void ViewController::renderInBackground()
{
    showingConversion_ = false;
    if (follow && state.shown.limitEntries) {
        // The newest entries the cap keeps are few: rendered here, at once.
        endRendering();
        if (std::optional<StyledText> text = renderLogText())
            showStyledText(std::move(*text));
        return;
    }
    // Only the job is cancelled. Text saved in shownBefore_ stays, so a later refusal can still
    // bring back the last complete text, even after several renderings have replaced one another.
    if (renderJob_)
        renderJob_->cancel();
    firstLinesOfThisJob_ = false;
    setBusy(Busy::Rendering, true);
    // The log and the settings are kept beside the job, so completeRendering can make the same
    // text on this thread even if the controls have changed since.
    renderedLog_ = document()->theJSONDictionaries;
    renderSettings_ = currentRenderSettings();
    // A few screens' worth: the first screen fills even at the smallest text size, and the
    // copy handed over stays small.
    const qsizetype firstEntries = std::max<qsizetype>(256, 4 * outlets_.theResText->visibleLineCount());
    // With 50 visible lines, 4 * 50 = 200 is below the minimum and 256 entries go first; with 100
    // lines it is 400. The two callbacks deliver that first part and then the whole.
    renderJob_ = startRendering(processingQueue.pool(), renderedLog_, renderSettings_, firstEntries, this,
                                {[this](RenderResult first) { showFirstLines(std::move(first)); },
                                 [this](RenderResult whole) { finishRendering(std::move(whole)); },
                                 renderPausesAfterFirstLines});
}

// Makes the whole text now, on this thread, for a caller that cannot wait. The worker's job is
// cancelled and the text rendered from its beginning, then handed to finishRendering just as the
// worker's result would be. Without a job the view is already complete.
void ViewController::completeRendering()
{
    if (!renderJob_)
        return;
    renderJob_->cancel();
    finishRendering(lumora::renderLogText(renderedLog_.get(), renderSettings_));
}

// Drops a rendering without its result, in contrast to completeRendering. If its first lines were
// on screen, the text shown before them comes back.
void ViewController::endRendering()
{
    if (renderJob_)
        renderJob_->cancel();
    renderJob_.reset();
    renderedLog_.reset();
    firstLinesOfThisJob_ = false;
    setBusy(Busy::Rendering, false);
    // First lines whose whole text never comes are no text to keep.
    if (std::optional<ShownBefore> before = std::exchange(shownBefore_, std::nullopt))
        restoreShownBefore(std::move(*before));
}

// The text is set before the scrolling, since the saved line exists only in that text. The
// counters return as the strings they were, without a new count.
void ViewController::restoreShownBefore(ShownBefore before)
{
    outlets_.theResText->setStyledText(std::move(before.text));
    outlets_.theResText->scrollToLine(before.top);
    outlets_.entryCount->setText(before.entryCount);
    outlets_.lineCount->setText(before.lineCount);
}

void ViewController::showFirstLines(RenderResult first)
{
    ResultsView* const view = outlets_.theResText;
    // The scroll position is read before the view gets its new text; afterwards the old position
    // could no longer be asked for.
    const LineIndex top = view->firstVisibleLine();
    // The entry count is still the old one when it is saved below, because the new count is
    // written further down.
    StyledText previous = view->setFirstLines(std::move(first.text));
    // An earlier rendering's first lines are dropped; the text before them is kept.
    if (!shownBefore_)
        shownBefore_ =
            ShownBefore{std::move(previous), outlets_.entryCount->text(), outlets_.lineCount->text(), top};
    firstLinesOfThisJob_ = true;
    if (first.entryCountChanged)
        outlets_.entryCount->setText(first.entryCountText);
    updateLineCount();
}

// Puts the whole text in place of what is on screen. Both the worker's callback and
// completeRendering arrive here, so it first resets everything that describes the job.
void ViewController::finishRendering(RenderResult whole)
{
    // Read before the reset below, as it decides how the text is put into the view.
    const bool extends = firstLinesOfThisJob_;
    // Entries that arrived while it rendered follow it.
    const qsizetype rendered = renderedLog_ ? renderedLog_->size() : 0;
    renderJob_.reset();
    renderedLog_.reset();
    firstLinesOfThisJob_ = false;
    setBusy(Busy::Rendering, false);
    ResultsView* const view = outlets_.theResText;
    std::optional<ShownBefore> before = std::exchange(shownBefore_, std::nullopt);
    // A refused rendering leaves the window as it was, counters included.
    if (whole.tooLarge) {
        // With no first lines shown there is nothing to put back: the view still holds its old
        // text.
        if (before)
            restoreShownBefore(std::move(*before));
        showActionErrorAlert(renderTooLargeText());
        return;
    }
    showRenderOutcome(whole);
    // There are three cases. If this job's first lines are on screen, the rest is added behind
    // them. If an earlier job's first lines are there, that short text is simply replaced.
    // Otherwise the view holds a complete text, possibly a large one, which is exchanged and freed
    // in the background.
    if (extends)
        view->extendStyledText(std::move(whole.text));
    else if (before)
        view->setStyledText(std::move(whole.text));
    else
        releaseInBackground(view->exchangeStyledText(std::move(whole.text)));
    if (before)
        releaseInBackground(std::move(before->text));
    updateLineCount();
    const Document* owner = document();
    // takeArrivals adds entries to the document during a rendering but leaves the view alone. If
    // 5,000 entries were rendered and the document now has 5,200, those from index 5,000 on are
    // rendered here and appended.
    if (follow && owner && owner->theJSONDictionaries && owner->theJSONDictionaries->size() > rendered) {
        RenderResult arrived = renderLogTextFrom(owner->theJSONDictionaries.get(), currentRenderSettings(),
                                                 EntryIndex{rendered});
        if (!arrived.tooLarge)
            view->appendStyledText(arrived.text);
        outlets_.entryCount->setText(
            entryCountText(owner->theJSONDictionaries->size(), state.shown.limitEntries));
        updateLineCount();
        view->scrollToEnd();
    }
}

// Copies all that a rendering needs out of the controls and the state. The worker reads only this
// copy, so it touches no widget and does not notice later changes.
RenderSettings ViewController::currentRenderSettings() const
{
    RenderSettings settings;
    settings.osVersion = osVersion;
    settings.styleIndex = outlets_.comboStyle->indexOfSelectedItem();
    settings.styleItemCount = outlets_.comboStyle->count();
    settings.styleComboText = outlets_.comboStyle->text();
    settings.specStyleList = specStyleList;
    settings.fontSize = state.fontSize;
    SelectionSettings& selection = settings.selection;
    selection.filterIndex = outlets_.comboFilter->indexOfSelectedItem();
    selection.filterComboText = outlets_.comboFilter->text();
    selection.specFiltList = specFiltList;
    selection.shown = state.shown;
    selection.perMatchLimit = patternMatchLimit;
    selection.patternBudget = patternBudget;
    // Read here: a rendering on a worker must not ask the system for it.
    selection.localeName = platform::currentLocaleName();
    settings.maxTextUnits = maxRenderedUnits;
    return settings;
}

// Updates the entry count and the status line from a rendering's result, without touching the text
// itself.
void ViewController::showRenderOutcome(const RenderResult& result)
{
    if (result.entryCountChanged)
        outlets_.entryCount->setText(result.entryCountText);
    QStringList status;
    for (const QString& part :
         {refusedPatternText(result.selectionStatus), patternTimeText(result.selectionStatus),
          capStoppedText(result, state.shown.logCap)}) {
        if (!part.isEmpty())
            status.append(part);
    }
    // An empty view says why it is empty.
    const Document* owner = document();
    const qsizetype entries = owner && owner->theJSONDictionaries ? owner->theJSONDictionaries->size() : 0;
    // When the pattern's time ran out, the status already says so, and "none passes" would be
    // wrong for entries never searched. Without a log no reason is given either.
    if (result.text.text().isEmpty() && !result.selectionStatus.budgetExhausted) {
        if (entries == 0 && owner && owner->theJSONDictionaries)
            status.append(u"The period holds no entries."_s);
        else if (entries > 0)
            status.append(
                u"None of the %1 entries passes the filter and the display switches."_s.arg(entries));
    }
    // Set even when empty, which removes the message of the rendering before.
    setSelectionStatus(status.join(u" — "_s));
}

// Renders on this thread and returns the text without showing it. An empty result means that the
// text was refused as too large and the user has been told.
std::optional<StyledText> ViewController::renderLogText()
{
    const RenderSettings settings = currentRenderSettings();
    const Document* owner = document();
    const ParsedLog* log = owner ? owner->theJSONDictionaries.get() : nullptr;
    // While Follow is on, the cap keeps the newest entries instead of the first.
    const EntryIndex first = follow && log ? firstOfNewestEntries(*log, settings.selection) : EntryIndex{0};
    RenderResult result = lumora::renderLogTextFrom(log, settings, first);
    // A refused rendering leaves the window as it was, counters included, so that they
    // keep describing the text still shown.
    if (result.tooLarge) {
        showActionErrorAlert(renderTooLargeText());
        return std::nullopt;
    }
    showRenderOutcome(result);
    return std::move(result.text);
}

CsvSettings ViewController::currentCsvSettings() const
{
    CsvSettings settings;
    settings.osVersion = osVersion;
    settings.shown = state.shown;
    settings.fontSize = state.fontSize;
    return settings;
}

// Shows the entries as CSV in place of the rendered text. If no text comes back, neither the view
// nor a rendering under way is disturbed.
void ViewController::doConversion()
{
    const Document* owner = document();
    std::optional<StyledText> csv =
        csvConversionText(owner ? owner->theJSONDictionaries.get() : nullptr, currentCsvSettings());
    if (csv) {
        // A rendering that finished later would write its text over the table.
        endRendering();
        showStyledText(std::move(*csv));
        // Set last, because showStyledText clears it. takeArrivals reads it to decide whether new
        // entries are added as rows or as rendered lines.
        showingConversion_ = true;
    }
}

void ViewController::showStyledText(StyledText text)
{
    showingConversion_ = false;
    releaseInBackground(outlets_.theResText->exchangeStyledText(std::move(text)));
    // Following, the newest entries are the ones to see.
    if (follow)
        outlets_.theResText->scrollToEnd();
    updateLineCount();
}

void ViewController::updateLineCount()
{
    // The first lines of a rendering are no count of its lines; the whole text brings it.
    const ResultsView* view = outlets_.theResText;
    outlets_.lineCount->setText(view->isPartial() ? u"…"_s : QString::number(view->lineCount()));
}

void ViewController::setSelectionStatus(const QString& status)
{
    selectionStatusText_ = status;
    refreshStatusLine();
}

void ViewController::refreshStatusLine()
{
    QStringList parts;
    // The three parts have separate owners and are stored separately, so a new rendering can
    // change its own message without wiping out the Follow state or a warning from the fetch.
    for (const QString& part : {followStatus_, fetchWarning_, selectionStatusText_}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    const QString text = parts.join(u" — "_s);
    outlets_.selectionStatus->setText(text);
    // A narrow window or a large scale cuts the line; the tip holds it whole.
    outlets_.selectionStatus->setToolTip(text);
}

void ViewController::setBusy(Busy reason, bool on)
{
    const auto bit = static_cast<unsigned>(reason);
    // Each reason has its own bit. If fetching and rendering are both set and fetching ends, the
    // other bit keeps the spinner going; it stops when none is left. A bit does not count, so the
    // same reason set twice is cleared by a single call.
    busy_ = on ? (busy_ | bit) : (busy_ & ~bit);
    if (!outlets_.progressSpinner)
        return;
    if (busy_ != 0) {
        outlets_.progressSpinner->show();
        outlets_.progressSpinner->startAnimation();
    } else {
        outlets_.progressSpinner->stopAnimation();
        outlets_.progressSpinner->hide();
    }
}

// The Follow text depends on the cap, so it is written anew here as well as the entries.
void ViewController::setLimit()
{
    state.shown.limitEntries = !state.shown.limitEntries;
    updateViewMenuStates();
    showFollowState();
    rerenderLog();
}

// Turns Follow on or off. Switching it with the cap on renders again, because the cap keeps the
// newest entries while following and the first ones otherwise.
void ViewController::setFollow()
{
    follow = !follow;
    updateViewMenuStates();
    if (follow) {
        // With the cap on, the newest entries are shown from now on.
        if (state.shown.limitEntries)
            rerenderLog();
        // Following is watching the end.
        outlets_.theResText->scrollToEnd();
        // During a fetch the stream waits: fetchFinished starts it when the entries are in.
        if (!runningFetch_)
            startStream();
    } else {
        endStream();
        if (state.shown.limitEntries)
            rerenderLog();
    }
    showFollowState();
}

// Ends any earlier stream first, so there is never more than one feeding this window. The
// arguments come from the controls as they stand now, not from the last fetch.
void ViewController::startStream()
{
    endStream();
    LogQuery query = currentQuery();
    if (!query.source.isLiveStore()) {
        // `log stream` has only the live log to read.
        follow = false;
        updateViewMenuStates();
        showFollowState();
        followStatus_ = u"Follow reads only the live log; choose it as the source to follow."_s;
        refreshStatusLine();
        return;
    }
    const QStringList arguments = buildStreamArguments(query);
    runningStream_ = lumora::startStream(
        processingQueue.pool(), arguments, this,
        [this](std::shared_ptr<const ParsedLog> arrived) { entriesArrived(std::move(arrived)); },
        [this](StreamEnd end) { streamEnded(std::move(end)); }, fetchOptions.program);
    showFollowState();
}

// A takeArrivals already scheduled still runs after this; it finds the list empty and returns
// without a change.
void ViewController::endStream()
{
    if (runningStream_)
        runningStream_->cancel();
    runningStream_.reset();
    pendingArrivals_.clear();
}

void ViewController::streamEnded(StreamEnd end)
{
    // What the stream printed before it ended is shown first.
    if (arrivalsScheduled_)
        takeArrivals();
    // Must come after takeArrivals, which drops what has arrived once there is no running stream.
    runningStream_.reset();
    follow = false;
    updateViewMenuStates();
    showFollowState();
    const QString program =
        fetchOptions.program.isEmpty() ? platform::logCommandPath() : fetchOptions.program;
    // Written after showFollowState, which clears this text when Follow is off.
    followStatus_ = streamEndText(end, program);
    if (end.unreadableLines > 0)
        followStatus_ += u" %1 lines of it were no log entries and were left out."_s.arg(end.unreadableLines);
    refreshStatusLine();
}

void ViewController::showFollowState()
{
    if (outlets_.followButton)
        outlets_.followButton->setChecked(follow);
    if (!follow) {
        followStatus_.clear();
    } else {
        // The number named is the cap plus one: with a logCap of 1000 an English locale shows
        // "1,001".
        followStatus_ = state.shown.limitEntries
                            ? u"Following the live log: the newest %1 entries are shown (the cap)."_s.arg(
                                QLocale().toString(state.shown.logCap + 1))
                            : u"Following the live log."_s;
    }
    refreshStatusLine();
}

// Collects arrivals and handles them together on the next turn of the event loop. Three pieces
// delivered before that turn lead to one takeArrivals and one change of the view, not three.
void ViewController::entriesArrived(std::shared_ptr<const ParsedLog> arrived)
{
    if (!arrived || arrived->size() == 0)
        return;
    pendingArrivals_.push_back(std::move(arrived));
    if (arrivalsScheduled_)
        return;
    arrivalsScheduled_ = true;
    QTimer::singleShot(0, this, &ViewController::takeArrivals);
}

// Joins the collected pieces, adds them to the document and brings the view up to date in one of
// three ways: CSV rows for a conversion, a fresh rendering for the cap, or an appended text.
void ViewController::takeArrivals()
{
    // Cleared before anything else, so that arrivals from now on schedule a call of their own,
    // whichever way this one returns.
    arrivalsScheduled_ = false;
    std::shared_ptr<const ParsedLog> arrived;
    for (auto& piece : std::exchange(pendingArrivals_, {}))
        arrived = arrived ? ParsedLog::joined(arrived, piece) : std::move(piece);
    Document* const owner = document();
    // Arrivals of a stream ended meanwhile (Follow off, a new Get Log) are dropped.
    if (!owner || !arrived || !runningStream_ || !isWindowLoaded())
        return;
    // The old size is also the index of the first new entry, and is used as such below.
    const qsizetype before = owner->theJSONDictionaries ? owner->theJSONDictionaries->size() : 0;
    // Joining makes a new log and leaves the old one unchanged, so a rendering on a worker can go
    // on reading the entries it was given.
    owner->theJSONDictionaries = ParsedLog::joined(owner->theJSONDictionaries, arrived);
    const ParsedLog& log = *owner->theJSONDictionaries;
    // A rendering under way takes them when it ends (finishRendering).
    if (renderJob_) {
        owner->entriesArrived(arrived);
        return;
    }
    ResultsView* const view = outlets_.theResText;
    // Position and line count are taken before the view changes. Asked afterwards, a view that had
    // been at its end would no longer seem to be there.
    const bool atEnd = view->isScrolledToEnd();
    const qsizetype linesBefore = view->lineCount();
    const RenderSettings settings = currentRenderSettings();
    if (showingConversion_) {
        // A conversion on screen grows by the new entries' rows, every one of them: the cap
        // does not apply to it.
        view->appendStyledText(csvRowsText(*arrived, currentCsvSettings()));
    } else if (state.shown.limitEntries) {
        // The cap's window moves: its newest entries are rendered again, few as they are.
        const qsizetype top = view->firstVisibleLine().value;
        RenderWatch watch;
        // The mark makes the rendering report where in the text the first new entry begins.
        watch.markEntry = before;
        RenderResult result =
            renderLogTextFrom(&log, settings, firstOfNewestEntries(log, settings.selection), watch);
        if (result.tooLarge)
            return;
        // The lines in view stay in view: as many lines as left the front move the top up.
        // Those before the new entries were shown already; the rest of the old ones left.
        const StyledText& text = result.text;
        const qsizetype kept = result.markedOffset < text.text().size()
                                   ? text.lineAt(Utf16Offset{result.markedOffset}).value
                                   : text.paragraphCount();
        const qsizetype dropped = std::max<qsizetype>(0, linesBefore - kept);
        view->setStyledText(std::move(result.text));
        view->scrollToLine(LineIndex{std::max<qsizetype>(0, top - dropped)});
        if (!result.selectionStatus.budgetExhausted && result.selectionStatus.timedOutEntries == 0)
            setSelectionStatus(QString());
        else
            setSelectionStatus(patternTimeText(result.selectionStatus));
    } else {
        // Without the cap the old text stays valid, so only entries from the old size on are
        // rendered.
        RenderResult result = renderLogTextFrom(&log, settings, EntryIndex{before});
        if (result.tooLarge)
            return;
        view->appendStyledText(result.text);
        // A status is set only for a new problem. What was said about the older entries still
        // holds, since their text is still on screen.
        if (result.selectionStatus.budgetExhausted || result.selectionStatus.timedOutEntries > 0)
            setSelectionStatus(patternTimeText(result.selectionStatus));
    }
    outlets_.entryCount->setText(entryCountText(log.size(), state.shown.limitEntries));
    updateLineCount();
    // A user at the end stays with the newest entries; one who has scrolled up is not moved and
    // gets a mark instead. With the cap the line count need not grow, so it cannot tell whether
    // something came.
    if (atEnd)
        view->scrollToEnd();
    else if (state.shown.limitEntries || view->lineCount() > linesBefore)
        view->setNewEntriesMark(true);
    owner->entriesArrived(arrived);
}

// The three show switches work on entries already fetched, so the change is seen at once through a
// new rendering.
void ViewController::setShowLogEntries()
{
    state.shown.showLogEntries = !state.shown.showLogEntries;
    updateViewMenuStates();
    rerenderLog();
}

void ViewController::setShowSignposts()
{
    state.shown.showSignposts = !state.shown.showSignposts;
    updateViewMenuStates();
    rerenderLog();
}

void ViewController::setShowActivities()
{
    state.shown.showActivities = !state.shown.showActivities;
    updateViewMenuStates();
    rerenderLog();
}

// The three fetch switches go into the next query and have no effect on the entries at hand, so
// nothing is rendered here.
void ViewController::setFetchInfo()
{
    state.fetched.fetchInfo = !state.fetched.fetchInfo;
    updateViewMenuStates();
}

void ViewController::setFetchSignposts()
{
    state.fetched.fetchSignposts = !state.fetched.fetchSignposts;
    updateViewMenuStates();
}

void ViewController::setFetchDebug()
{
    state.fetched.fetchDebug = !state.fetched.fetchDebug;
    updateViewMenuStates();
}

// Collects the log into an archive with administrator rights. A cancelled panel, or no function to
// run the command with, ends it before anything has started.
void ViewController::cmdMakeLog()
{
    platform::SavePanelSpec panel;
    panel.canCreateDirectories = true;
    panel.allowedFileTypes = {u"logarchive"_s};
    panel.title = u"Collect Log Archive"_s;
    const std::optional<QString> path = platform::dialogs().runSavePanel(nullptr, panel);
    if (!path || path->isEmpty())
        return;
    theTimeSelStr = outlets_.popupTimeUnits->currentText();
    if (!runAsAdministrator)
        return;
    // Authentication and collection can take minutes: the window stays responsive, and
    // only a collection that did not succeed is reported.
    ++runningCollections_;
    setBusy(Busy::Collecting, true);
    // A window closed meanwhile is gone, but its user still learns of a failure.
    startCollection(processingQueue.pool(), runAsAdministrator, platform::logCommandPath(),
                    collectArguments(*path, state.timePeriod, theTimeSelStr), QCoreApplication::instance(),
                    [self = QPointer<ViewController>(this)](const platform::AdministratorRun& run) {
                        if (self)
                            self->collectionFinished(run);
                        else if (const std::optional<QString> failure = collectionFailureText(run))
                            runActionErrorAlert(nullptr, *failure);
                    });
}

// Several collections can run at once and share one busy bit. With two running, the first to end
// leaves a count of 1 and the spinner on; the second brings it to 0.
void ViewController::collectionFinished(const platform::AdministratorRun& run)
{
    runningCollections_ = std::max(runningCollections_ - 1, 0);
    setBusy(Busy::Collecting, runningCollections_ > 0);
    if (const std::optional<QString> failure = collectionFailureText(run))
        showActionErrorAlert(*failure);
}

// Both files and directories can be chosen, because a logarchive is a directory, and packages open
// like folders so that a tracev3 file inside one can be reached. Choosing a source does not fetch;
// openSource does both.
void ViewController::setLogarchiveSource()
{
    platform::OpenPanelSpec panel;
    panel.canChooseFiles = true;
    panel.canChooseDirectories = true;
    panel.showsHiddenFiles = true;
    panel.treatsPackagesAsDirectories = true;
    panel.allowedFileTypes = {u"logarchive"_s, u"tracev3"_s};
    panel.title = u"Choose a Logarchive or tracev3 File"_s;
    const std::optional<QString> path = platform::dialogs().runOpenPanel(window(), panel);
    if (!path || path->isEmpty())
        return;
    adoptSource(sourceForChosenPath(*path));
}

// These three fields are the source that currentQuery passes on. The window must be loaded, as its
// title and indicator are changed here; a successful fetch later replaces the title with the
// document's name.
void ViewController::adoptSource(const LogSource& source)
{
    theSourcePath = source.theSourcePath;
    theSourceLogarchive = source.theSourceLogarchive;
    theSourceFile = source.theSourceFile;
    window()->setWindowTitle(sourceWindowTitle(source.theSourcePath));
    outlets_.fileSourceIndicator->setText(fileSourceMark());
}

// True until getLogButton has stored a command or a source has been chosen. Paths from outside may
// take over such a window without losing anything the user has asked for.
bool ViewController::isUntouched() const
{
    return theFullCmdStr == QStringList{QString()} && !theSourceLogarchive && !theSourceFile;
}

// With a last written time, the base date moves there before the fetch, so that the period is
// taken around the archive's own entries and not the current moment. Without one the base date
// stays.
void ViewController::openSource(const LogSource& source, std::optional<ReferenceSeconds> lastWritten)
{
    if (!isWindowLoaded())
        return;
    adoptSource(source);
    if (lastWritten)
        outlets_.textBaseDate->setReferenceSeconds(lastWritten->value);
    getLogButton();
}

// Offers this window as the target, so a drop on an untouched window opens there. Refusals of the
// dropped addresses and of the paths are shown in one alert, one to a line.
void ViewController::openDropped(const QList<QUrl>& urls)
{
    const DroppedPaths dropped = droppedPaths(urls);
    QStringList refusals = dropped.refusals;
    if (AppDelegate* delegate = AppDelegate::instance())
        refusals += delegate->openFromOutside(dropped.paths, this);
    if (!refusals.isEmpty())
        showActionErrorAlert(refusals.join(u'\n'));
}

// Reached from the menu and from the date field's own paste shortcut. Text that cannot be read as
// a date leaves the base date alone.
void ViewController::paste()
{
    const std::optional<ReferenceSeconds> date = pastedBaseDate(platform::pasteboardText());
    if (date)
        outlets_.textBaseDate->setReferenceSeconds(date->value);
}

void ViewController::incFontSize()
{
    state.fontSize = enlargedTextSize(state.fontSize, kMainTextSizeMaximum);
    storeFontSize();
    restyleFont();
}

void ViewController::decFontSize()
{
    state.fontSize = reducedTextSize(state.fontSize);
    storeFontSize();
    restyleFont();
}

// The size is stored with each step, while the other settings wait for doSaveDefaults.
void ViewController::storeFontSize()
{
    platform::settingsStore().writeReal(keys::kFontSize, state.fontSize);
}

// Changes the font of the text in place, with no new rendering, and then refreshes the line count.
void ViewController::restyleFont()
{
    outlets_.theResText->restyleFont(state.fontSize);
    updateLineCount();
}

// Stores the window's present switches, period and list selections as the defaults for later
// windows. A typed text counts as index -1, which on loading leaves the box with its starting
// text.
void ViewController::doSaveDefaults()
{
    const ListSelections selections{outlets_.comboPredicate->indexOfSelectedItem(),
                                    outlets_.comboFilter->indexOfSelectedItem(),
                                    outlets_.comboStyle->indexOfSelectedItem()};
    writeMainWindowState(platform::settingsStore(), state, selections, osVersion);
}

// Writes the three lists as they are in this window's memory, without reading the store again.
void ViewController::exportPrefs()
{
    platform::SavePanelSpec panel;
    panel.canCreateDirectories = true;
    panel.allowedFileTypes = {u"plist"_s};
    panel.suggestedName = u"Lumora Lists.plist"_s;
    panel.title = u"Export Lists"_s;
    const std::optional<QString> path = platform::dialogs().runSavePanel(nullptr, panel);
    if (!path || path->isEmpty())
        return;
    if (!writeExportFile(*path, {specPredList, specFiltList, specStyleList}))
        showActionErrorAlert(u"Couldn't save exported file."_s);
}

void ViewController::importPrefs()
{
    platform::OpenPanelSpec panel;
    panel.canChooseFiles = true;
    panel.canChooseDirectories = false;
    panel.allowedFileTypes = {u"plist"_s};
    panel.title = u"Import Lists"_s;
    const std::optional<QString> path = platform::dialogs().runOpenPanel(window(), panel);
    if (!path || path->isEmpty())
        return;
    // Read again just before use, as the setting may have been changed since this window was
    // loaded.
    theReplaceOnImport = platform::settingsStore().readBool(keys::kReplaceOnImportButton);
    const ImportOutcome outcome =
        importListsFromFile(*path, {specPredList, specFiltList, specStyleList}, theReplaceOnImport);
    switch (outcome.kind) {
    case ImportOutcome::Kind::NothingToImport:
        return;
    case ImportOutcome::Kind::Refused:
        // Nothing of the file is taken: the lists and the store stay as they were.
        showActionErrorAlert(outcome.error);
        return;
    case ImportOutcome::Kind::Imported:
        break;
    }
    // The three lists are replaced only after the whole file has been accepted;
    // reloadListsAfterImport then shows and stores them.
    specPredList = outcome.lists.predicates;
    specFiltList = outcome.lists.filters;
    specStyleList = outcome.lists.styles;
    reloadListsAfterImport();
}

} // namespace lumora
