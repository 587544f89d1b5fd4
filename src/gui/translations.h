#pragma once

#include <QLocale>

// Loads Qt's own translations (the buttons of message boxes, the file
// dialogs) for `locale`, so that a Russian system shows them in Russian as
// the rest of the program. False when the system has none for that language:
// Qt's English texts stay.
bool InstallQtTranslations(const QLocale &locale = QLocale::system());
