#pragma once

#include <memory>

#include "protocol/useridandpasswordandnewestonlyprovider.h"
#include "tavlo/quorvik_dialog.h"

namespace Ui {
class DialogGetCertificate;
}

// The modal dialog in which the user types user id and password for the certificate download and chooses
// whether only the newest certificate is fetched. The download flow drives it through its provider part and
// deletes it through that part.
class DialogGetCertificate : public Quorvik_Dialog, public UserIdAndPasswordAndNewestOnlyProvider {
    Q_OBJECT

public:
    explicit DialogGetCertificate(QWidget* parent = nullptr);
    ~DialogGetCertificate() override;

    void get(QString& userId, QString& password, bool& newestOnly) override;
    void showError(const QString& userText, const std::exception& cause) override;
    void showUnexpectedError(const std::exception& error) override;
    // Visible, without raising or activating the window.
    void show() override;
    // Hidden with the result accepted; the object stays usable until it is deleted.
    void close() override;
    void setBusy() override;
    void setIdle() override;

private slots:
    void on_btnPasswordHelp_clicked();
    void on_btnUserIdHelp_clicked();
    void on_txtUserName_textChanged(const QString& text);
    void on_txtPassword_textChanged(const QString& text);

private:
    // Empties both fields, frames them red and shows text as the error.
    void showErrorText(const QString& text);
    void clearErrorState();

    std::unique_ptr<Ui::DialogGetCertificate> _ui;
};
