#pragma once

class QWidget;

// Tells screen readers that widget has the focus. The provider dialogs move the focus themselves while the
// user is not acting, which a screen reader would otherwise not announce.
void announceFocus(QWidget* widget);
