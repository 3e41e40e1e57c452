#pragma once

#include <initializer_list>

class QWidget;

// Sets the tab order of the widgets, in the order given. A dialog calls it once its button box holds its final
// buttons: filling a button box moves the new buttons to the end of the window's focus chain, out of the order
// that the form set.
void applyTabOrder(std::initializer_list<QWidget*> widgets);
