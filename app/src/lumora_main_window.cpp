#include "app/lumora_main_window.h"

#include <QCloseEvent>
#include <QEvent>

namespace lumora {

LumoraMainWindow::LumoraMainWindow(QWidget* parent) : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

void LumoraMainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Q_EMIT becameMainWindow();
}

void LumoraMainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closing();
}

} // namespace lumora
