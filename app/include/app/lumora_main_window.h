#pragma once

#include <QList>
#include <QMainWindow>
#include <QUrl>

namespace lumora {

// The main window. Each time it becomes the main (active) window it tells its controller,
// which sets the shared View menu's check marks from its own flags. It takes drops of
// addresses (files from a file manager) and hands them to its controller.
class LumoraMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit LumoraMainWindow(QWidget* parent = nullptr);

Q_SIGNALS:
    void becameMainWindow();
    void closing();
    void urlsDropped(const QList<QUrl>& urls);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace lumora
