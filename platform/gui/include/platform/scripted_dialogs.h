#pragma once

#include "platform/dialogs.h"

#include <QString>

#include <deque>
#include <optional>
#include <vector>

namespace lumora::platform {

// Dialogs for tests: answers come from queues filled beforehand, every alert and panel
// asked is recorded, and nothing ever blocks or shows a window. An empty queue answers
// an alert with its first button and a panel with Cancel.
class ScriptedDialogs final : public Dialogs {
public:
    void queueAlertAnswer(int buttonIndex);
    // A path chooses it; nothing cancels the panel.
    void queueOpenPanelAnswer(std::optional<QString> path);
    void queueSavePanelAnswer(std::optional<QString> path);

    const std::vector<AlertSpec>& alertsAsked() const { return alerts_; }
    const std::vector<OpenPanelSpec>& openPanelsAsked() const { return openPanels_; }
    const std::vector<SavePanelSpec>& savePanelsAsked() const { return savePanels_; }
    // The parent each alert was asked with, in the order asked.
    const std::vector<const QWidget*>& alertParents() const { return alertParents_; }
    // Answers still queued, so a test sees when the code asked fewer times than expected.
    bool allAnswersUsed() const;
    void clearRecords();

    int runAlert(QWidget* parent, const AlertSpec& alert) override;
    std::optional<QString> runOpenPanel(QWidget* parent, const OpenPanelSpec& panel) override;
    std::optional<QString> runSavePanel(QWidget* parent, const SavePanelSpec& panel) override;

private:
    struct PanelAnswer {
        bool chosen = false;
        QString path;
    };
    std::deque<int> alertAnswers_;
    std::deque<PanelAnswer> openAnswers_;
    std::deque<PanelAnswer> saveAnswers_;
    std::vector<AlertSpec> alerts_;
    std::vector<const QWidget*> alertParents_;
    std::vector<OpenPanelSpec> openPanels_;
    std::vector<SavePanelSpec> savePanels_;
};

// Installs a ScriptedDialogs for the guard's lifetime and restores the real dialogs
// afterwards.
class ScopedScriptedDialogs {
public:
    ScopedScriptedDialogs();
    ~ScopedScriptedDialogs();
    ScopedScriptedDialogs(const ScopedScriptedDialogs&) = delete;
    ScopedScriptedDialogs& operator=(const ScopedScriptedDialogs&) = delete;

    ScriptedDialogs& operator*() const { return *dialogs_; }
    ScriptedDialogs* operator->() const { return dialogs_; }

private:
    ScriptedDialogs* dialogs_; // owned by the installed registry
};

} // namespace lumora::platform
