#include "gui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// The framework's own texts (context "Kestrix") as a Russian system words
// them. Kept in the program: they are few, and no file has to be found.
class FrameworkTexts : public QTranslator
{
public:
    using QTranslator::QTranslator;
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        static const struct
        {
            const char *english;
            QString russian;
        } texts[] = {
            {"Save changes to %1?", u"Сохранить изменения в %1?"_s},
            {"Untitled", u"Безымянный"_s},
            {"Recent File", u"Последний файл"_s},
            {"All Files", u"Все файлы"_s},
            {"Kestrix Files", u"Файлы Kestrix"_s},
            {"CSV map export", u"Экспорт карты CSV"_s},
        };
        if (!context || !sourceText || std::strcmp(context, "Kestrix") != 0)
            return {};
        for (const auto &t : texts)
            if (std::strcmp(t.english, sourceText) == 0)
                return t.russian;
        return {};
    }
    bool isEmpty() const override { return false; }
};

} // namespace

bool InstallQtTranslations(const QLocale &locale)
{
    // One translator each for the program's life; a second call replaces
    // the file, and the program's own texts follow the language.
    static QTranslator *translator = nullptr;
    static QTranslator *framework = nullptr;
    if (!translator) {
        translator = new QTranslator(QCoreApplication::instance());
        framework = new FrameworkTexts(QCoreApplication::instance());
    }
    QCoreApplication::removeTranslator(framework);
    if (locale.language() == QLocale::Russian)
        QCoreApplication::installTranslator(framework);
    QCoreApplication::removeTranslator(translator);
    if (!translator->load(locale, u"qtbase"_s, u"_"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(translator);
}
