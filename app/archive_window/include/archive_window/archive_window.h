#pragma once

#include "archive/archive_output.h"

#include <window/storyboard.h>
#include <window/window_controller.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QCheckBox;
class QPushButton;

namespace lumora {

class ResultsView;

// Registers the "ArchWindow" in `storyboard`.
void registerArchiveWindow(Storyboard& storyboard);

inline constexpr double kArchMinimumFontSize = 4.0;
inline constexpr double kArchMaximumFontSize = 60.0;
inline constexpr QSize kArchWindowStoryboardSize{1240, 700};

// The logarchive tool: catalogue a logarchive, analyse its statistics files (a report or
// CSV), build one from a copy of a log store; everything goes to one output view, which
// is saved as UTF-8 text. The build runs off the main thread, its lines appended as they
// come.
class ArchViewController : public QObject, public ArchiveOutput {
    Q_OBJECT
public:
    explicit ArchViewController(QObject* parent = nullptr);
    ~ArchViewController() override;

    // Reads "archFontSize" (below 4, or missing: 12).
    void viewDidLoad();
    // Titles the window "Logarchive Tool" and turns both check boxes off.
    void viewDidAppear(QWidget* window);

    void catalogueButton();
    void theAnalyseButton();
    void copyButton();
    void theSaveButton();
    void incFontSize();
    void decFontSize();

    void setOutputString(const QString& text) override;
    void appendOutputString(const QString& text) override;
    void restyleOutput();
    // The plain text shown, as a save writes it.
    QString outputPlainText() const;
    void saveOutput();

    // Whether a build is running (the operations' buttons are off meanwhile).
    bool isBuilding() const { return building_; }

    QStringList theFileArray;
    QHash<QString, QString> theStatsDict;
    double theFontSize = 12.0;
    QPointer<ResultsView> outputText;
    QPointer<QCheckBox> debugCheckbox;
    QPointer<QCheckBox> csvCheckbox;
    QPointer<QPushButton> catalogueButtonControl;
    QPointer<QPushButton> analyseButtonControl;
    QPointer<QPushButton> copyButtonControl;

Q_SIGNALS:
    // A build has ended (tests wait for it).
    void buildFinished();

private:
    void setFontSize(double points);
    void setOperationsEnabled(bool enabled);
    std::optional<QString> chooseLogarchive(const QString& title);
    QWidget* panelParent() const;

    bool building_ = false;
    std::shared_ptr<std::atomic<bool>> stopBuild_;
};

// Owns one logarchive tool window and its ArchViewController.
class ArchWindowController : public WindowController {
    Q_OBJECT
public:
    explicit ArchWindowController(QObject* parent = nullptr);
    ~ArchWindowController() override;
    ArchViewController& viewController() { return viewController_; }

    // Bigger and Smaller of the View menu change the output's size.
    [[nodiscard]] ActionHandler handlerFor(MenuAction action) override;
    void incFontSize() { viewController_.incFontSize(); }
    void decFontSize() { viewController_.decFontSize(); }
    // A logarchive being built is work that quitting would end.
    [[nodiscard]] bool hasWorkRunning() const override { return viewController_.isBuilding(); }

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;
    void windowDidAppear() override;

private:
    ArchViewController viewController_;
};

} // namespace lumora
