#pragma once

#include <QString>

// How the texts that a certificate carries (its names' values, its e-mail address) are shown and read out.
// They come from outside, from the issuing server or from a certificate that someone else put in a store, and
// go into widgets, message boxes and what a screen reader hears: nothing in them may break a line, cut the text,
// or reorder the program's words around them. Only what is shown changes; the certificate stays as it is.

// The text with every control character (C0, DEL, C1, the line and paragraph separators) and every direction
// control (the marks, embeddings, overrides and isolates) as a visible stand-in "<U+XXXX>". The stand-in is plain
// ASCII, so that every font shows it and a technical text that is kept as Latin-1 keeps it too. Letters of any
// script, right-to-left ones included, stay as they are.
QString certificateDisplayText(const QString& text);

// The display form in a first-strong isolate (U+2068 ... U+2069), for a text set inside one of the program's own
// sentences: a right-to-left name then reads as it should without reordering the sentence around it.
QString isolatedCertificateText(const QString& text);

// One attribute value of a name written as "C=DK, O=..., CN=...": the characters that separate, quote or escape in
// that form (, + = " \ < > ; #) and a blank at either end escaped with a backslash (RFC 4514), so that a value
// cannot read as more attributes; then in its display form, isolated when it holds right-to-left characters.
QString distinguishedNameValueText(const QString& value);
