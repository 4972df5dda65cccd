#pragma once

#include <settings/list_editor.h>
#include <window/storyboard.h>
#include <window/window_controller.h>

#include <QPointer>
#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace lumora {

// Registers the "Prefs Window Controller" in `storyboard`.
void registerPrefsWindow(Storyboard& storyboard);

// The preferences window's controls, named as the controller's outlets.
struct PrefsOutlets {
    QPointer<QComboBox> popupPredList;
    QPointer<QComboBox> popupFilterList;
    QPointer<QComboBox> popupStyleList;
    QPointer<QLineEdit> textPredName;
    QPointer<QLineEdit> textFilterName;
    QPointer<QLineEdit> textStyleName;
    QPointer<QLineEdit> textPredPred;
    QPointer<QLineEdit> textFilterFilter;
    QPointer<QLineEdit> textStyleStyle;
    QPointer<QCheckBox> checkboxReplaceOnImport;
    QPointer<QLineEdit> theLogLimitText;
    QPointer<QComboBox> popupLogSource; // the stand-in's live source, in LogSourceChoice order
    QPointer<QPushButton> buttonResetAllPrefs;
};

// The preferences window: edits its own copies of the three custom lists, which it
// writes when it closes; the log limit, the import switch and the reset of all settings.
class PrefsViewController : public WindowController {
    Q_OBJECT
public:
    explicit PrefsViewController(QObject* parent = nullptr);
    ~PrefsViewController() override;

    // The window's copies of the lists, their selections and current names.
    const NamedSpecList& specPredList() const { return predicates_.list; }
    const NamedSpecList& specFiltList() const { return filters_.list; }
    const NamedSpecList& specStyleList() const { return styles_.list; }
    int thePredicateSel() const { return predicates_.selection; }
    int theFilterSel() const { return filters_.selection; }
    int theStyleSel() const { return styles_.selection; }
    const QString& thePredicateStr() const { return predicates_.currentName; }
    const QString& theFilterStr() const { return filters_.currentName; }
    const QString& theStyleStr() const { return styles_.currentName; }

    const QString theNewPred = kNewItemTitle;
    bool theReplaceOnImport = true;

    const PrefsOutlets& outlets() const { return outlets_; }

public Q_SLOTS:
    void popPredicate();
    void popFilter();
    void popStyle();
    void buttonPredAdd();
    void buttonPredChange();
    void buttonPredRemove();
    void buttonFilterAdd();
    void buttonFilterChange();
    void buttonFilterRemove();
    void buttonStyleAdd();
    void buttonStyleChange();
    void buttonStyleRemove();
    // Asks first: the reset throws away the user's lists.
    void buttonResetAllPrefs();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QWidget* makeWindow() override;
    void windowDidLoad() override;
    void windowDidAppear() override;
    // The window is closing: the lists, the switch and the limit are written.
    void windowWillClose();

private:
    struct ListControls {
        CustomListEditor& editor;
        QComboBox* popup;
        QLineEdit* name;
        QLineEdit* value;
    };
    ListControls controls(CustomListKind kind);
    // Runs one of the editor's handlers between reading the fields and showing the result.
    void edit(CustomListKind kind, void (CustomListEditor::*handler)());
    void choose(CustomListKind kind);
    void showPopup(const ListControls& list);
    void showFields(const ListControls& list);

    CustomListEditor predicates_{CustomListKind::Predicate};
    CustomListEditor filters_{CustomListKind::Filter};
    CustomListEditor styles_{CustomListKind::Style};
    PrefsOutlets outlets_;
    bool closed_ = false;
};

} // namespace lumora
