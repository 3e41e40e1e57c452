#pragma once

#include <memory>

#include "tavlo/quorvik_dialog.h"

namespace Ui {
class DialogNoCertificatesInstalled;
}

// The notice shown in place of the certificate list when no certificate of the program's key provider is
// installed; it points to the main window's button that fetches them.
class DialogNoCertificatesInstalled : public Quorvik_Dialog {
    Q_OBJECT

public:
    explicit DialogNoCertificatesInstalled(QWidget* parent = nullptr);
    ~DialogNoCertificatesInstalled() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_btnOK_clicked();

private:
    std::unique_ptr<Ui::DialogNoCertificatesInstalled> _ui;
};
