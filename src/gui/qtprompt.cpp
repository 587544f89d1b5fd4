/*
 * Answers the program's prompts with modal Qt dialogs, each built on the stack, run to its end and
 * read before the method returns. The two save-file methods share one loop that refuses names
 * belonging to a map history, and the two text methods share one dialog that differs in its
 * one-line mode. A cancelled question comes back as an empty path, false or SaveAnswer::Cancel.
 * Opening a file or address falls back to a message whose text can be copied. The parent is held
 * weakly, so once that window is destroyed the dialogs simply have no parent.
 */
#include "gui/qtprompt.h"

#include "gui/dlggettext.h"
#include "platform/historylocation.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

using namespace Qt::StringLiterals;

void QtPrompt::Message(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, u"Kestrix"_s, text, QMessageBox::Ok, m_parent);
    box.exec();
}

void QtPrompt::MessageWithReason(const QString &text, const QString &reason)
{
    QMessageBox box(QMessageBox::Warning, u"Kestrix"_s, text, QMessageBox::Ok, m_parent);
    box.setDetailedText(reason);
    // "Show Details..." is one more button: Enter and Esc still mean OK.
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

IPrompt::SaveAnswer QtPrompt::AskSaveChanges(const QString &title)
{
    QMessageBox box(QMessageBox::Warning, u"Kestrix"_s, QCoreApplication::translate("Kestrix", "Save changes to %1?").arg(title),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, m_parent);
    box.setDefaultButton(QMessageBox::Yes);
    // Esc or closing the window gives Cancel, which the default branch below returns, so a
    // dismissed box is not taken as leave to drop the changes.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return SaveAnswer::Yes;
    case QMessageBox::No:
        return SaveAnswer::No;
    default:
        return SaveAnswer::Cancel;
    }
}

QString QtPrompt::GetOpenFileName(const QStringList &filters, const QString &defaultSuffix)
{
    QFileDialog dlg(m_parent);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (!filters.isEmpty())
        dlg.setNameFilters(filters);
    dlg.setDefaultSuffix(defaultSuffix);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().constFirst();
}

QString QtPrompt::GetSaveFileName(const QString &suggestedName, const QStringList &filters,
                                   const QString &defaultSuffix)
{
    return GetSaveFileNameAndFilter(suggestedName, filters, defaultSuffix, nullptr);
}

// `chosen` works both ways: a non-empty value preselects that name filter, and the filter in use
// is written back only with an accepted path, so a cancel leaves it as it was. Null means the
// caller does not need it.
QString QtPrompt::GetSaveFileNameAndFilter(const QString &suggestedName, const QStringList &filters,
                                           const QString &defaultSuffix, QString *chosen)
{
    QFileDialog dlg(m_parent);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    if (!filters.isEmpty())
        dlg.setNameFilters(filters);
    // The dialog adds this suffix to a name typed without one, so the history check below sees the
    // completed name.
    dlg.setDefaultSuffix(defaultSuffix);
    if (chosen && !chosen->isEmpty())
        dlg.selectNameFilter(*chosen);
    if (!suggestedName.isEmpty())
        dlg.selectFile(suggestedName);
    // The same dialog object runs again after a refused name, so the options set above still hold;
    // only a cancel or an accepted name ends the loop.
    for (;;) {
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return {};
        const QString path = dlg.selectedFiles().constFirst();
        // Written over, the history of maps would be set aside as damaged:
        // said here, and the dialog asks again.
        const QString history = HistoryFileAt(path);
        if (history.isEmpty()) {
            if (chosen)
                *chosen = dlg.selectedNameFilter();
            return path;
        }
        // Both paths go into a single arg call, so a "%2" inside the first file name is not taken
        // for a placeholder.
        Message(u"Файл %1 принадлежит истории карт (%2): запись в него уничтожила бы все сохраненные в ней карты.\n"
                u"Выберите другое имя."_s.arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(history)));
    }
}

bool QtPrompt::GetText(const QString &name, QString &value)
{
    return askText(name, value, false);
}

bool QtPrompt::GetLine(const QString &name, QString &value)
{
    return askText(name, value, true);
}

// The dialog edits its own copy of the text, and `value` is overwritten only on acceptance; after
// a cancel the caller still has the old text.
bool QtPrompt::askText(const QString &name, QString &value, bool oneLine)
{
    CDlgGetText dlg(m_parent);
    if (oneLine)
        dlg.SetOneLine();
    dlg.m_strName = name;
    dlg.m_strValue = value;
    if (dlg.exec() != QDialog::Accepted)
        return false;
    value = dlg.m_strValue;
    return true;
}

void QtPrompt::OpenWithDesktop(const QString &pathOrUrl)
{
    // A URL with a scheme goes to the desktop as is; anything else (a drive
    // letter is no scheme) is a local path.
    const QUrl url(pathOrUrl, QUrl::StrictMode);
    // "C:/maps/a.txt" parses with the scheme "c", length 1, and counts as a local path; "https"
    // has length 5 and passes as an address; a path without a scheme has length 0.
    const bool isUrl = url.isValid() && url.scheme().size() > 1;
    // False also when no program handles the scheme or no launcher exists.
    if (QDesktopServices::openUrl(isUrl ? url : QUrl::fromLocalFile(pathOrUrl)))
        return;
    // Only a path gets native separators; an address must keep its forward slashes, since this
    // exact text is also what the copy button puts on the clipboard.
    reportUnopened(isUrl ? pathOrUrl : QDir::toNativeSeparators(pathOrUrl), isUrl);
}

void QtPrompt::reportUnopened(const QString &shown, bool isUrl)
{
    const QString text = isUrl ? u"Не удалось открыть адрес в браузере:\n%1\n\nОткройте его вручную."_s
                               : u"Не удалось открыть файл:\n%1\n\nОткройте его вручную."_s;
    QMessageBox box(QMessageBox::Warning, u"Kestrix"_s, text.arg(shown), QMessageBox::Ok, m_parent);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton *copy = box.addButton(isUrl ? u"Копировать адрес"_s : u"Копировать путь"_s,
                                      QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    // A click on either button closes the box, so the copying happens after exec, while the box
    // and its button still exist.
    if (box.clickedButton() == copy)
        QGuiApplication::clipboard()->setText(shown);
}
