/*
 * Declares the key-card-number help dialog, which owns its generated form through a unique pointer
 * and handles one button click and language changes.
 */
#pragma once

#include <memory>

#include "tavlo/quorvik_dialog.h"

namespace Ui {
class Quorvik_OTP_CardNumber_Help;
}

// Shows where the key card carries its number.
class Quorvik_OTP_CardNumber_Help : public Quorvik_Dialog {
    Q_OBJECT

public:
    explicit Quorvik_OTP_CardNumber_Help(QWidget* parent = nullptr);
    ~Quorvik_OTP_CardNumber_Help() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_pushButton_clicked();

private:
    std::unique_ptr<Ui::Quorvik_OTP_CardNumber_Help> _ui;
};
