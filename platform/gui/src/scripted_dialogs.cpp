/*
 * Answers dialog requests from queues and records each request, so tests run without windows.
 * Alerts, open panels and save panels have separate queues, each used first in, first out.
 */
#include "platform/scripted_dialogs.h"

namespace lumora::platform {

namespace {

template<typename T>
T takeFront(std::deque<T>& queue, T whenEmpty)
{
    // An empty queue is no error: alerts then get index 0, and panels a default PanelAnswer, which
    // means cancelled.
    if (queue.empty())
        return whenEmpty;
    T front = queue.front();
    queue.pop_front();
    return front;
}

} // namespace

void ScriptedDialogs::queueAlertAnswer(int buttonIndex)
{
    alertAnswers_.push_back(buttonIndex);
}

void ScriptedDialogs::queueOpenPanelAnswer(std::optional<QString> path)
{
    // The flag keeps cancelling apart from choosing an empty path.
    openAnswers_.push_back(PanelAnswer{path.has_value(), path.value_or(QString())});
}

void ScriptedDialogs::queueSavePanelAnswer(std::optional<QString> path)
{
    saveAnswers_.push_back(PanelAnswer{path.has_value(), path.value_or(QString())});
}

bool ScriptedDialogs::allAnswersUsed() const
{
    return alertAnswers_.empty() && openAnswers_.empty() && saveAnswers_.empty();
}

void ScriptedDialogs::clearRecords()
{
    // Queued answers survive; only the records go.
    alerts_.clear();
    alertParents_.clear();
    openPanels_.clear();
    savePanels_.clear();
}

int ScriptedDialogs::runAlert(QWidget* parent, const AlertSpec& alert)
{
    alerts_.push_back(alert);
    alertParents_.push_back(parent);
    return takeFront(alertAnswers_, 0);
}

std::optional<QString> ScriptedDialogs::runOpenPanel(QWidget*, const OpenPanelSpec& panel)
{
    openPanels_.push_back(panel);
    const PanelAnswer answer = takeFront(openAnswers_, PanelAnswer{});
    return answer.chosen ? std::optional<QString>(answer.path) : std::nullopt;
}

std::optional<QString> ScriptedDialogs::runSavePanel(QWidget*, const SavePanelSpec& panel)
{
    savePanels_.push_back(panel);
    const PanelAnswer answer = takeFront(saveAnswers_, PanelAnswer{});
    return answer.chosen ? std::optional<QString>(answer.path) : std::nullopt;
}

ScopedScriptedDialogs::ScopedScriptedDialogs()
{
    auto scripted = std::make_unique<ScriptedDialogs>();
    // The raw pointer is taken before the move leaves `scripted` null.
    dialogs_ = scripted.get();
    setDialogs(std::move(scripted));
}

ScopedScriptedDialogs::~ScopedScriptedDialogs()
{
    // Destroys the scripted object and its records. Dialogs installed before the guard do not come
    // back; the real ones do.
    setDialogs(nullptr);
}

} // namespace lumora::platform
