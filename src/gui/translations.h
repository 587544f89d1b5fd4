#pragma once

#include <QLocale>

// Loads Qt's own translations (the buttons of message boxes, the file
// dialogs) for `locale`, so that a Russian system shows them in Russian as
// the rest of the program. False when the system has none for that language:
// Qt's English texts stay.
// The framework's own texts the program shows (the save question,
// "Untitled", the file types) follow the same language: Russian under a
// Russian locale, English wording otherwise.
bool InstallQtTranslations(const QLocale &locale = QLocale::system());
