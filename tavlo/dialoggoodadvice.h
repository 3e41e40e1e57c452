#pragma once

#include "tavlo/quorvik_dialog.h"

// A security advice with a link to read more. The program keeps the advice texts but shows none of them.
class DialogGoodAdvice : public Quorvik_Dialog {
    Q_OBJECT

public:
    using Quorvik_Dialog::Quorvik_Dialog;

    static constexpr int adviceCount = 5;
    // Indexed by the advice number; the "ForScreenReaders" forms are what a screen reader is given.
    static const char* const advices[adviceCount];
    static const char* const advicesForScreenReaders[adviceCount];
    static const char* const linkTexts[adviceCount];
    static const char* const linkTextsForScreenReaders[adviceCount];
    // Paths on linkHost.
    static const char* const linkPaths[adviceCount];
    static const char* const linkHost;

private slots:
    void on_btnOK_clicked();
};
