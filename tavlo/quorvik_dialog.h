#pragma once

#include <cstdint>
#include <memory>

#include "tavlo/quorvik_window.h"

class QDialogButtonBox;
class QPushButton;

namespace Ui {
class Quorvik_Dialog;
}

// The base of every dialog that asks the user something: an accept and a cancel button in a button box, and
// waitForUser, which runs a local event loop until one of them is pressed or the dialog is rejected.
class Quorvik_Dialog : public Quorvik_Window {
    Q_OBJECT

public:
    explicit Quorvik_Dialog(QWidget* parent = nullptr);
    ~Quorvik_Dialog() override;

    // Replaces whatever box holds by an accept button labelled acceptText (the default button) and "&Afbryd".
    void addButtons(QDialogButtonBox* box, const QString& acceptText);
    // The same with the accept button "&Log på".
    void addLoginButtons(QDialogButtonBox* box);

    // Returns when the accept button is pressed. Throws CancelException when the cancel button is pressed
    // (the dialog stays visible) or the dialog is rejected by Escape, its close button or reject() (the
    // dialog is hidden). A click made before the wait does not count.
    void waitForUser();

public slots:
    void acceptClicked();
    void rejectClicked();

protected:
    std::unique_ptr<Ui::Quorvik_Dialog> _dialogUi;
    // Owned by the button box they were added to.
    QPushButton* _acceptButton = nullptr;
    QPushButton* _cancelButton = nullptr;
    // -1 no answer yet, 0 cancel button, 1 accept button.
    int32_t _result = -1;

private:
    void fillButtonBox(QDialogButtonBox* box, const QString& acceptText);
    void connectButtons();
};
