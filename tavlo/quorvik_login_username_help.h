/*
 * Declares the user-id help dialog, which owns its form through a unique pointer and handles one
 * button click and language changes.
 */
#pragma once

#include <memory>

#include "tavlo/quorvik_dialog.h"

namespace Ui {
class Quorvik_Login_Username_Help;
}

// Explains what to type as user id.
class Quorvik_Login_Username_Help : public Quorvik_Dialog {
    Q_OBJECT

public:
    explicit Quorvik_Login_Username_Help(QWidget* parent = nullptr);
    ~Quorvik_Login_Username_Help() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_pushButton_clicked();

private:
    std::unique_ptr<Ui::Quorvik_Login_Username_Help> _ui;
};
