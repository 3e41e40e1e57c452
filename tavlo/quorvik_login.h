#pragma once

#include <memory>

#include "protocol/useridandpasswordprovider.h"
#include "tavlo/quorvik_dialog.h"

namespace Ui {
class Quorvik_Login;
}

// Asks for a user id and a password, with the error text in a scroll area below the fields. Driven and deleted
// through its UserIdAndPasswordProvider part.
class Quorvik_Login : public Quorvik_Dialog, public UserIdAndPasswordProvider {
    Q_OBJECT

public:
    explicit Quorvik_Login(QWidget* parent = nullptr);
    ~Quorvik_Login() override;

    void get(QString& userId, QString& password) override;
    void showError(const QString& userText, const std::exception& cause) override;
    void showUnexpectedError(const std::exception& error) override;
    // Visible and in front; the focus stays where it is.
    void show() override;
    void close() override;
    void setBusy() override;
    void setIdle() override;

private slots:
    void on_tbPassword_textChanged(const QString& text);
    void on_tbUser_textChanged(const QString& text);
    void on_btUser_clicked();
    void on_btPassword_clicked();

private:
    void showErrorText(const QString& text, const QString& userAccessibleName);
    void clearErrorState();

    std::unique_ptr<Ui::Quorvik_Login> _ui;
};
