#pragma once

#include <QMainWindow>

namespace lumora {

// The main window. Each time it becomes the main (active) window it tells its controller,
// which sets the shared View menu's check marks from its own flags.
class LumoraMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit LumoraMainWindow(QWidget* parent = nullptr);

Q_SIGNALS:
    void becameMainWindow();
    void closing();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

} // namespace lumora
