/*
 * Builds the preferences window from Qt widgets and runs the edit cycle of its three custom lists.
 * makeWindow creates and connects the controls, then windowDidLoad fills them from the settings
 * store. A button or pop-up slot goes through edit or choose, which copy the typed fields into
 * that list's CustomListEditor, call it, and show its result. Those edits stay in the editors
 * until a Close event passes the event filter and windowWillClose writes them. The confirmed reset
 * is the exception: it changes the store at once, and then brings the controls into line with it.
 */
#include "prefs_window/prefs_window.h"

#include <platform/dialogs.h>
#include <platform/log_command.h>
#include <platform/notification_center.h>
#include <platform/settings_store.h>
#include <platform/system_info.h>
#include <settings/reading_rules.h>
#include <settings/settings_keys.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace lumora {

namespace {

constexpr int kValueFieldMinimumWidth = 420;

// Hands the widgets of one box back to makeWindow, which aligns the labels, keeps the fields as
// outlets and connects the buttons. The pointers own nothing: the widgets belong to the box and go
// with the window.
struct ListLayout {
    QList<QLabel*> labels;
    QComboBox* popup;
    QLineEdit* name;
    QLineEdit* value;
    QPushButton* add;
    QPushButton* change;
    QPushButton* remove;
};

// One list's box: its pop-up, the name and value being edited, and the three buttons.
ListLayout layOutList(QVBoxLayout& parent, const QString& title, const QString& valueLabel,
                      const QString& objectPrefix)
{
    auto* box = new QGroupBox(title);
    auto* form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    // The initialisers follow the order of the struct's fields. Name and value have the same type,
    // as do the three buttons, so a swapped pair would still compile. The labels are made here,
    // not by addRow, so that makeWindow can measure them.
    ListLayout list{{new QLabel(u"Entry:"_s), new QLabel(u"Name:"_s), new QLabel(valueLabel)},
                    new QComboBox,
                    new QLineEdit,
                    new QLineEdit,
                    new QPushButton(u"Add"_s),
                    new QPushButton(u"Change"_s),
                    new QPushButton(u"Remove"_s)};
    // As wide as the fields: a long name is not cut.
    list.popup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list.popup->setMinimumContentsLength(24);
    list.popup->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    list.value->setMinimumWidth(kValueFieldMinimumWidth);
    for (QPushButton* button : {list.add, list.change, list.remove}) {
        button->setAutoDefault(false);
        // The object name is the prefix plus the caption: "buttonPred" and "Add" give
        // "buttonPredAdd". Changing or translating a caption therefore changes the name by which
        // the button is found.
        button->setObjectName(objectPrefix + button->text());
    }
    form->addRow(list.labels.at(0), list.popup);
    form->addRow(list.labels.at(1), list.name);
    form->addRow(list.labels.at(2), list.value);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(list.add);
    buttons->addWidget(list.change);
    buttons->addWidget(list.remove);
    form->addRow(buttons);
    parent.addWidget(box);
    return list;
}

} // namespace

void registerPrefsWindow(Storyboard& storyboard)
{
    storyboard.registerController<PrefsViewController>(kPrefsWindowController);
}

PrefsViewController::PrefsViewController(QObject* parent) : WindowController(parent) {}

// The window is destroyed here, while the editors and outlets still exist and eventFilter still
// dispatches to this class. In the base destructor both would already be gone.
PrefsViewController::~PrefsViewController()
{
    destroyWindow();
}

// Only builds and connects; no stored value is read here. The outlets are overwritten on each
// call, so they refer to the latest window.
QWidget* PrefsViewController::makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    // Closing deletes the widgets and the outlets become null, so whatever the controls hold has
    // to be read during the Close event, not after it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(u"prefsWindow"_s);
    auto* layout = new QVBoxLayout(window);

    const ListLayout predicates = layOutList(*layout, u"Predicates"_s, u"Predicate:"_s, u"buttonPred"_s);
    const ListLayout filters = layOutList(*layout, u"Filters"_s, u"Filter:"_s, u"buttonFilter"_s);
    const ListLayout styles = layOutList(*layout, u"Styles"_s, u"Style:"_s, u"buttonStyle"_s);
    // One label column through the three boxes, so that their fields line up.
    int labelWidth = 0;
    // Size hints are used because the labels have not been laid out yet and their actual widths
    // mean nothing. The widths are set in a second pass, since the widest of the nine is known
    // only after all are measured.
    for (const ListLayout* list : {&predicates, &filters, &styles}) {
        for (const QLabel* label : list->labels)
            labelWidth = std::max(labelWidth, label->sizeHint().width());
    }
    for (const ListLayout* list : {&predicates, &filters, &styles}) {
        for (QLabel* label : list->labels)
            label->setMinimumWidth(labelWidth);
    }
    outlets_.popupPredList = predicates.popup;
    outlets_.textPredName = predicates.name;
    outlets_.textPredPred = predicates.value;
    outlets_.popupFilterList = filters.popup;
    outlets_.textFilterName = filters.name;
    outlets_.textFilterFilter = filters.value;
    outlets_.popupStyleList = styles.popup;
    outlets_.textStyleName = styles.name;
    outlets_.textStyleStyle = styles.value;

    auto* others = new QFormLayout;
    outlets_.theLogLimitText = new QLineEdit;
    outlets_.theLogLimitText->setMaximumWidth(120);
    outlets_.theLogLimitText->setToolTip(u"How many entries a window shows at most while it limits them."_s);
    others->addRow(u"Log limit:"_s, outlets_.theLogLimitText);
    outlets_.checkboxReplaceOnImport =
        new QCheckBox(u"Importing replaces the lists (otherwise it adds new names)"_s);
    others->addRow(outlets_.checkboxReplaceOnImport);
    outlets_.popupLogSource = new QComboBox;
    // An item's position is its stored value: windowDidLoad casts the choice to an index and
    // windowWillClose casts it back. Adding or moving an item means changing LogSourceChoice and
    // the upper bound of the clamp there as well.
    outlets_.popupLogSource->addItems({u"Automatic: the journal when it holds entries, else the store"_s,
                                       u"systemd journal"_s, u"The stand-in\u2019s store"_s});
    outlets_.popupLogSource->setToolTip(
        u"Where the stand-in log command reads the live log. A system log command has its own source."_s);
    others->addRow(u"Log source:"_s, outlets_.popupLogSource);
    layout->addLayout(others);

    auto* bottom = new QHBoxLayout;
    outlets_.buttonResetAllPrefs = new QPushButton(u"Reset All Settings…"_s);
    outlets_.buttonResetAllPrefs->setAutoDefault(false);
    auto* close = new QPushButton(u"Close"_s);
    close->setDefault(true);
    bottom->addWidget(outlets_.buttonResetAllPrefs);
    bottom->addStretch();
    bottom->addWidget(close);
    layout->addLayout(bottom);

    // Gives each outlet widget its own name as object name. The table copies the pointers when it
    // is initialised, so it has to come after every outlet is assigned; a null entry would be
    // dereferenced in the loop.
    const struct {
        const char* name;
        QWidget* widget;
    } named[] = {{"popupPredList", outlets_.popupPredList},
                 {"popupFilterList", outlets_.popupFilterList},
                 {"popupStyleList", outlets_.popupStyleList},
                 {"textPredName", outlets_.textPredName},
                 {"textFilterName", outlets_.textFilterName},
                 {"textStyleName", outlets_.textStyleName},
                 {"textPredPred", outlets_.textPredPred},
                 {"textFilterFilter", outlets_.textFilterFilter},
                 {"textStyleStyle", outlets_.textStyleStyle},
                 {"checkboxReplaceOnImport", outlets_.checkboxReplaceOnImport},
                 {"theLogLimitText", outlets_.theLogLimitText},
                 {"popupLogSource", outlets_.popupLogSource},
                 {"buttonResetAllPrefs", outlets_.buttonResetAllPrefs}};
    for (const auto& each : named)
        each.widget->setObjectName(QString::fromLatin1(each.name));

    // QComboBox emits activated only for a user's choice, even of the item already shown. With
    // currentIndexChanged, choosing "New…" in an empty list, where it is already current, would go
    // unnoticed.
    connect(predicates.popup, &QComboBox::activated, this, &PrefsViewController::popPredicate);
    connect(filters.popup, &QComboBox::activated, this, &PrefsViewController::popFilter);
    connect(styles.popup, &QComboBox::activated, this, &PrefsViewController::popStyle);
    connect(predicates.add, &QPushButton::clicked, this, &PrefsViewController::buttonPredAdd);
    connect(predicates.change, &QPushButton::clicked, this, &PrefsViewController::buttonPredChange);
    connect(predicates.remove, &QPushButton::clicked, this, &PrefsViewController::buttonPredRemove);
    connect(filters.add, &QPushButton::clicked, this, &PrefsViewController::buttonFilterAdd);
    connect(filters.change, &QPushButton::clicked, this, &PrefsViewController::buttonFilterChange);
    connect(filters.remove, &QPushButton::clicked, this, &PrefsViewController::buttonFilterRemove);
    connect(styles.add, &QPushButton::clicked, this, &PrefsViewController::buttonStyleAdd);
    connect(styles.change, &QPushButton::clicked, this, &PrefsViewController::buttonStyleChange);
    connect(styles.remove, &QPushButton::clicked, this, &PrefsViewController::buttonStyleRemove);
    connect(outlets_.buttonResetAllPrefs, &QPushButton::clicked, this,
            &PrefsViewController::buttonResetAllPrefs);
    // The button and the shortcut only ask the window to close. The writing hangs on the resulting
    // Close event, so these ways and the title bar share one path.
    connect(close, &QPushButton::clicked, window, &QWidget::close);
    // Escape closes, as it does a preferences dialog.
    auto* cancel = new QShortcut(QKeySequence::Cancel, window);
    connect(cancel, &QShortcut::activated, window, &QWidget::close);
    window->installEventFilter(this);
    return window;
}

// Writes while the controls still exist, since the filter sees the event before the window handles
// it. The event is then passed on, so this override does not hold up the close. The loaded check
// comes before the call to window() and guards it.
bool PrefsViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && isWindowLoaded() && watched == window())
        windowWillClose();
    return WindowController::eventFilter(watched, event);
}

void PrefsViewController::windowDidLoad()
{
    // Without this, a window loaded again by the same controller would return early from
    // windowWillClose and lose its edits.
    closed_ = false;
    const platform::SettingsStore& store = platform::settingsStore();
    theReplaceOnImport = store.readBool(keys::kReplaceOnImportButton);
    outlets_.checkboxReplaceOnImport->setChecked(theReplaceOnImport);
    outlets_.theLogLimitText->setText(logLimitFieldText(store));
    outlets_.popupLogSource->setCurrentIndex(static_cast<int>(readLogSourceChoice(store)));
    // Only the stand-in has a choice of sources.
    outlets_.popupLogSource->setEnabled(platform::logCommandIsStandIn());
    for (const CustomListKind kind :
         {CustomListKind::Predicate, CustomListKind::Filter, CustomListKind::Style}) {
        const ListControls list = controls(kind);
        // The editor has to load first, because the pop-up's items and index come from it. The
        // name and value fields are left empty here; they are filled when the user chooses an
        // entry.
        list.editor.load(store);
        showPopup(list);
    }
}

void PrefsViewController::windowDidAppear()
{
    window()->setWindowTitle(u"Lumora Preferences"_s);
}

// Writes even if nothing was changed. Only the editors' lists are passed on, so text typed into a
// name or value field without pressing Add or Change is dropped. The limit goes as raw text:
// "2,500" is stored as 2500 and "abc" as 999.
void PrefsViewController::windowWillClose()
{
    // A close that is asked twice (the button, then the window's own) writes once.
    if (closed_)
        return;
    // Set before the writes, because they notify observers; a close caused by one of those would
    // stop at the check above.
    closed_ = true;
    theReplaceOnImport = outlets_.checkboxReplaceOnImport->isChecked();
    writePreferencesOnClose(platform::settingsStore(), predicates_.list, filters_.list, styles_.list,
                            theReplaceOnImport, outlets_.theLogLimitText->text());
    // An index of -1, which a combo box has when nothing is selected, becomes 0, the first item.
    writeLogSourceChoice(platform::settingsStore(), static_cast<LogSourceChoice>(std::clamp(
                                                        outlets_.popupLogSource->currentIndex(), 0, 2)));
}

// Ties a kind to its editor and widgets, so that the code below is written once for three lists.
// The editor is a reference, so changes reach the member; the widget pointers are plain ones and
// should not be kept after the window closes.
PrefsViewController::ListControls PrefsViewController::controls(CustomListKind kind)
{
    switch (kind) {
    case CustomListKind::Predicate:
        return {predicates_, outlets_.popupPredList, outlets_.textPredName, outlets_.textPredPred};
    case CustomListKind::Filter:
        return {filters_, outlets_.popupFilterList, outlets_.textFilterName, outlets_.textFilterFilter};
    // Leaves the switch for the final return, which gives every path a result without a default
    // label, so a compiler can still warn about a kind that is not handled.
    case CustomListKind::Style:
        break;
    }
    return {styles_, outlets_.popupStyleList, outlets_.textStyleName, outlets_.textStyleStyle};
}

void PrefsViewController::showPopup(const ListControls& list)
{
    const QSignalBlocker quiet(list.popup);
    list.popup->clear();
    list.popup->addItems(list.editor.popupItems());
    // Set last, because clear() drops the current index to -1 and adding items to an empty box
    // selects the first one.
    list.popup->setCurrentIndex(list.editor.selection);
}

void PrefsViewController::showFields(const ListControls& list)
{
    // A long predicate is read from its start, not from where a typing cursor would end.
    for (const auto& [field, text] :
         {std::pair{list.name, &list.editor.nameField}, std::pair{list.value, &list.editor.valueField}}) {
        // setText moves the cursor to the end, so the position has to be reset after it.
        field->setText(*text);
        field->setCursorPosition(0);
    }
}

// The typed text goes into the editor first, because the handlers take no arguments and work on
// those two fields. Afterwards the fields show what the editor left there, which may differ from
// what was typed: adding a second "basic" while the first is selected brings back the first one's
// value.
void PrefsViewController::edit(CustomListKind kind, void (CustomListEditor::*handler)())
{
    const ListControls list = controls(kind);
    list.editor.nameField = list.name->text();
    list.editor.valueField = list.value->text();
    // Compared after the handler, so that a refused action, such as Change with an empty value,
    // leaves the pop-up alone.
    const NamedSpecList before = list.editor.list;
    (list.editor.*handler)();
    if (list.editor.list != before)
        showPopup(list);
    showFields(list);
}

void PrefsViewController::choose(CustomListKind kind)
{
    const ListControls list = controls(kind);
    // The editor may leave its fields as they are, as it does for the first entry of a filled
    // list. Without this copy, showFields would then replace the user's typing with older text.
    list.editor.nameField = list.name->text();
    list.editor.valueField = list.value->text();
    // The box already stands on the chosen item here, so it need not be rebuilt. "New…" comes one
    // past the last entry: index 7 with seven predicates.
    list.editor.choose(list.popup->currentIndex());
    showFields(list);
}

void PrefsViewController::popPredicate()
{
    choose(CustomListKind::Predicate);
}

void PrefsViewController::popFilter()
{
    choose(CustomListKind::Filter);
}

void PrefsViewController::popStyle()
{
    choose(CustomListKind::Style);
}

void PrefsViewController::buttonPredAdd()
{
    edit(CustomListKind::Predicate, &CustomListEditor::add);
}

void PrefsViewController::buttonPredChange()
{
    edit(CustomListKind::Predicate, &CustomListEditor::change);
}

void PrefsViewController::buttonPredRemove()
{
    edit(CustomListKind::Predicate, &CustomListEditor::remove);
}

void PrefsViewController::buttonFilterAdd()
{
    edit(CustomListKind::Filter, &CustomListEditor::add);
}

void PrefsViewController::buttonFilterChange()
{
    edit(CustomListKind::Filter, &CustomListEditor::change);
}

void PrefsViewController::buttonFilterRemove()
{
    edit(CustomListKind::Filter, &CustomListEditor::remove);
}

void PrefsViewController::buttonStyleAdd()
{
    edit(CustomListKind::Style, &CustomListEditor::add);
}

void PrefsViewController::buttonStyleChange()
{
    edit(CustomListKind::Style, &CustomListEditor::change);
}

void PrefsViewController::buttonStyleRemove()
{
    edit(CustomListKind::Style, &CustomListEditor::remove);
}

// Unlike the other edits, this reaches the store at once and does not wait for the window to
// close.
void PrefsViewController::buttonResetAllPrefs()
{
    platform::AlertSpec confirm;
    confirm.style = platform::AlertSpec::Style::Warning;
    confirm.messageText = u"Reset all settings to their defaults?"_s;
    confirm.informativeText =
        u"Your predicates, filters and styles are replaced by the default lists, and the period, "
        u"the switches, the log limit and the import choice go back to their defaults. This cannot "
        u"be undone."_s;
    confirm.buttons = {u"Reset"_s, u"Cancel"_s};
    // The answer is the position in the button list, so Reset has to stay first. Any other answer
    // returns before something is changed.
    if (platform::dialogs().runAlert(window(), confirm) != 0)
        return;
    // The system version is passed because the default style list depends on it. The editors are
    // passed so that they take over the default lists too.
    resetAllPreferences(platform::settingsStore(), platform::osVersion(), predicates_, filters_, styles_);
    // The selections keep their indexes, reduced to the new lengths.
    for (const CustomListKind kind :
         {CustomListKind::Predicate, CustomListKind::Style, CustomListKind::Filter}) {
        const ListControls list = controls(kind);
        showPopup(list);
        showFields(list);
    }
    // The reset call does not get these controls, so they are set by hand. Closing writes them
    // back: a leftover "12345" in the limit field would undo the reset of the limit.
    theReplaceOnImport = true;
    outlets_.checkboxReplaceOnImport->setChecked(true);
    outlets_.theLogLimitText->setText(QString::number(kDefaultLogLimit));
    outlets_.popupLogSource->setCurrentIndex(static_cast<int>(LogSourceChoice::Automatic));
}

} // namespace lumora
