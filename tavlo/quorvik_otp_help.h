#pragma once

#include <memory>

#include "tavlo/quorvik_dialog.h"

namespace Ui {
class Quorvik_OTP_Help;
}

// Shows how to find the one-time key on the key card.
class Quorvik_OTP_Help : public Quorvik_Dialog {
    Q_OBJECT

public:
    explicit Quorvik_OTP_Help(QWidget* parent = nullptr);
    ~Quorvik_OTP_Help() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_pushButton_clicked();

private:
    std::unique_ptr<Ui::Quorvik_OTP_Help> _ui;
};
