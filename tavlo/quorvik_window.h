#pragma once

#include <memory>

#include <QDialog>
#include <QPalette>

namespace Ui {
class Quorvik_Window;
}

// The base of every window: white background, window icon, logo strip at the top, and a title bar without
// minimise, maximise or help buttons.
class Quorvik_Window : public QDialog {
    Q_OBJECT

public:
    explicit Quorvik_Window(QWidget* parent = nullptr);
    ~Quorvik_Window() override;

    // Every dialog calls this with its own size once its form is set up, so that no dialog can be resized.
    void setFixedDialogSize(int width, int height);
    void bringToFront();
    // While the server works: wait cursor, and the window with all its children disabled.
    void setBusy();
    void setIdle();

protected:
    void changeEvent(QEvent* event) override;
    // A busy window stays open: its close button is input like any other while the server works. Closed then,
    // a dialog would be hidden with nobody waiting for its answer, and a later wait for the user could never end.
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::Quorvik_Window> _ui;
};

// The look that every dialog gives its texts and fields.
void setNormalFont(QWidget* widget);
void setBoldFont(QWidget* widget);
void markInvalidInput(QWidget* widget);
void clearInputMark(QWidget* widget);
// A palette whose window brush fades from a light blue at the top to the window colour at height pixels; the
// caller gives it to its frame and lets the frame fill its background.
QPalette applyGradientBackground(int height);
