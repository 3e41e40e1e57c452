#pragma once

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QtTest>

#include "tests/support/modalwatcher.h"

// What the tests of the provider dialogs share: finding the form's widgets, answering a wait, following the
// Tab key, and opening a help dialog.
namespace tavlo {
namespace test {

inline const QString redFrame = QStringLiteral("border: 2px solid rgb(254,0,0);");
inline const QString redText = QStringLiteral("color: rgb(254,0,0);");

template <typename T> T* child(QWidget& dialog, const char* name) {
    T* found = dialog.findChild<T*>(QLatin1String(name));
    if (found == nullptr)
        qFatal("no child %s", name);
    return found;
}

inline QPushButton* acceptButton(QDialogButtonBox* box) {
    return qobject_cast<QPushButton*>(box->buttons().value(0));
}

inline QPushButton* cancelButton(QDialogButtonBox* box) {
    return qobject_cast<QPushButton*>(box->buttons().value(1));
}

enum class Answer { AcceptButton, EnterKey, CancelButton, EscapeKey, CloseButton };

// Ends a wait of dialog as the user would; Enter and Escape are typed into field.
inline void give(QDialog& dialog, QDialogButtonBox* box, QWidget* field, Answer answer) {
    switch (answer) {
    case Answer::AcceptButton:
        QTest::mouseClick(acceptButton(box), Qt::LeftButton);
        break;
    case Answer::EnterKey:
        QTest::keyClick(field, Qt::Key_Return);
        break;
    case Answer::CancelButton:
        QTest::mouseClick(cancelButton(box), Qt::LeftButton);
        break;
    case Answer::EscapeKey:
        QTest::keyClick(field, Qt::Key_Escape);
        break;
    case Answer::CloseButton:
        dialog.QWidget::close();
        break;
    }
}

// The widgets that the Tab key visits, starting with the focus in from.
inline QList<QWidget*> tabSequence(QWidget* from, int steps) {
    from->setFocus();
    QList<QWidget*> visited;
    for (int i = 0; i < steps; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    return visited;
}

struct OpenedHelp {
    QString className;
    bool withoutParent = false;
    bool timedOut = false;
};

// Clicks a help button and closes the modal dialog it opens with that dialog's own button.
inline OpenedHelp clickHelp(QPushButton* button) {
    OpenedHelp opened;
    ModalWatcher watcher([&](QWidget* modal) {
        opened.className = QString::fromLatin1(modal->metaObject()->className());
        opened.withoutParent = modal->parentWidget() == nullptr;
        QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("pushButton")), Qt::LeftButton);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    opened.timedOut = watcher.timedOut() || !watcher.handled();
    return opened;
}

} // namespace test
} // namespace tavlo

Q_DECLARE_METATYPE(tavlo::test::Answer)
