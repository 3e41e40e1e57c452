#include "tavlo/internal/inputerror.h"

#include <QLabel>
#include <QLineEdit>
#include <QString>

#include "tavlo/quorvik_window.h"

QString errorTextStyle() {
    // 254, not 255: the same red as the fields' frames.
    return QStringLiteral("color: rgb(254,0,0);");
}

void showInputError(std::initializer_list<QLineEdit*> fields, QLabel* errorLabel, const QString& text) {
    for (QLineEdit* field : fields)
        field->clear();
    for (QLineEdit* field : fields)
        markInvalidInput(field);
    errorLabel->setStyleSheet(errorTextStyle());
    // The text is mostly the server's, which must not bring formatting or links of its own into our window; as
    // plain text its line breaks still show.
    errorLabel->setTextFormat(Qt::PlainText);
    errorLabel->setText(text);
}

void clearInputError(std::initializer_list<QLineEdit*> fields, QLabel* errorLabel) {
    for (QLineEdit* field : fields)
        clearInputMark(field);
    errorLabel->setStyleSheet(QString());
    errorLabel->setText(QString());
}
