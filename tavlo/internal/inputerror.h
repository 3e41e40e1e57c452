#pragma once

#include <initializer_list>

class QLabel;
class QLineEdit;
class QString;

// The style sheet of a dialog's error text.
QString errorTextStyle();

// The dialogs' one way of showing an input error: the fields are emptied in the order given, then framed red, and
// errorLabel shows text in red, as plain text. Emptying a field that held text runs the dialog's reset (its
// text-changed slot), so the marks are applied once every field is empty.
void showInputError(std::initializer_list<QLineEdit*> fields, QLabel* errorLabel, const QString& text);

// Takes away what showInputError put on: the fields' frames, and the error text with its colour.
void clearInputError(std::initializer_list<QLineEdit*> fields, QLabel* errorLabel);
