#pragma once

#include "platform/prompt.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

// An IPrompt for tests: answers are queued before the action, and every
// question asked is recorded. A question without a queued answer is recorded
// in `unexpected` and answered with Cancel (an empty path, false).
class FakePrompt : public IPrompt
{
public:
    // Answers.
    QQueue<SaveAnswer> saveAnswers;
    QQueue<QString> openFileNames;
    QQueue<QString> saveFileNames;
    struct TextAnswer
    {
        bool ok = true;
        QString value;
    };
    QQueue<TextAnswer> textAnswers;

    // What was asked.
    QStringList messages;             // texts of message boxes
    QStringList reasons;              // the reasons given with some of them
    QStringList saveQuestions;        // titles of "Save changes to %1?"
    QList<QStringList> openFilters;   // filters of each open dialog
    QStringList openSuffixes;
    QStringList saveSuggestions;      // suggested names of each save dialog
    QList<QStringList> saveFilters;
    QStringList textNames;            // names shown by the text dialog
    QStringList opened;               // paths and URLs handed to the desktop
    QStringList unexpected;

    void Message(const QString &text) override { messages.append(text); }
    void MessageWithReason(const QString &text, const QString &reason) override
    {
        messages.append(text);
        reasons.append(reason);
    }

    SaveAnswer AskSaveChanges(const QString &title) override
    {
        saveQuestions.append(title);
        if (saveAnswers.isEmpty()) {
            unexpected.append(QStringLiteral("AskSaveChanges ") + title);
            return SaveAnswer::Cancel;
        }
        return saveAnswers.dequeue();
    }

    QString GetOpenFileName(const QStringList &filters, const QString &defaultSuffix) override
    {
        openFilters.append(filters);
        openSuffixes.append(defaultSuffix);
        if (openFileNames.isEmpty()) {
            unexpected.append(QStringLiteral("GetOpenFileName"));
            return {};
        }
        return openFileNames.dequeue();
    }

    QString GetSaveFileName(const QString &suggestedName, const QStringList &filters,
                            const QString &defaultSuffix) override
    {
        (void)defaultSuffix;
        saveSuggestions.append(suggestedName);
        saveFilters.append(filters);
        if (saveFileNames.isEmpty()) {
            unexpected.append(QStringLiteral("GetSaveFileName ") + suggestedName);
            return {};
        }
        return saveFileNames.dequeue();
    }

    // The filter offered first is recorded; a queued choice replaces it.
    QStringList offeredFilters;
    QQueue<QString> chosenFilters;
    QString GetSaveFileNameAndFilter(const QString &suggestedName, const QStringList &filters,
                                     const QString &defaultSuffix, QString *chosen) override
    {
        offeredFilters.append(chosen ? *chosen : QString());
        if (chosen && !chosenFilters.isEmpty())
            *chosen = chosenFilters.dequeue();
        return GetSaveFileName(suggestedName, filters, defaultSuffix);
    }

    bool GetText(const QString &name, QString &value) override
    {
        textNames.append(name);
        if (textAnswers.isEmpty()) {
            unexpected.append(QStringLiteral("GetText ") + name);
            return false;
        }
        const TextAnswer answer = textAnswers.dequeue();
        if (answer.ok)
            value = answer.value;
        return answer.ok;
    }

    void OpenWithDesktop(const QString &pathOrUrl) override { opened.append(pathOrUrl); }
};
