#pragma once

#include <initializer_list>

class QFrame;
class QLabel;
class QWidget;
class Quorvik_Window;

// The steps every help dialog takes after its form: fixed size, Arial header and text, gradient behind the
// content. The "Luk" button keeps the default font.
void finishHelpDialog(Quorvik_Window* dialog, QLabel* header, std::initializer_list<QWidget*> text,
                      QFrame* coloredFrame);
