#pragma once

#include <QString>
#include <QStringList>

// Everything that asks or tells the user goes through this interface: the
// window shows real dialogs, the command-line tool prints, tests pre-answer.
class IPrompt
{
public:
    enum class SaveAnswer { Yes, No, Cancel };

    virtual ~IPrompt() = default;

    // A message box: caption "Kestrix", warning icon, OK only.
    virtual void Message(const QString &text) = 0;
    // The same with the reason behind it ("HTTP status 500", "Connection
    // refused"): the window shows the reason as the box's details, the
    // command-line tool after the text in parentheses.
    virtual void MessageWithReason(const QString &text, const QString &reason)
    {
        Message(reason.isEmpty() ? text : text + QStringLiteral(" (") + reason + u')');
    }

    // "Save changes to %1?" with Yes / No / Cancel.
    virtual SaveAnswer AskSaveChanges(const QString &title) = 0;

    // File pickers; an empty result means the user cancelled.
    // `filters` are Qt name filters such as "Kestrix Files (*.kxd)".
    virtual QString GetOpenFileName(const QStringList &filters, const QString &defaultSuffix) = 0;
    virtual QString GetSaveFileName(const QString &suggestedName, const QStringList &filters,
                                    const QString &defaultSuffix) = 0;
    // The same, starting at the filter *chosen (one of `filters`) and
    // telling which one the user left chosen. A prompt that has no
    // filters to choose among leaves *chosen as it was.
    virtual QString GetSaveFileNameAndFilter(const QString &suggestedName, const QStringList &filters,
                                             const QString &defaultSuffix, QString *chosen)
    {
        (void)chosen;
        return GetSaveFileName(suggestedName, filters, defaultSuffix);
    }

    // The one-value text dialog: shows `name` read-only, edits `value`.
    // False when the user cancels.
    virtual bool GetText(const QString &name, QString &value) = 0;
    // The same for a name: one line. A prompt without a one-line field of
    // its own asks as GetText does.
    virtual bool GetLine(const QString &name, QString &value) { return GetText(name, value); }

    // Hands a file path or a URL to the desktop ("Open"); the result is ignored.
    virtual void OpenWithDesktop(const QString &pathOrUrl) = 0;
};
