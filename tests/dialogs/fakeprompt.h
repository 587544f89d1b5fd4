/*
 * Stands in for the user in tests that run without real dialogs. The save question and both file
 * dialogs are answered as cancelled, while text questions take their answers from a queue that the
 * test fills before the action.
 */
#pragma once

#include "platform/prompt.h"

#include <QStringList>

#include <deque>
#include <optional>

// Answers every question from a queue and records what the program said.
class FakePrompt : public IPrompt
{
public:
    QStringList messages;
    QStringList opened;      // OpenWithDesktop calls
    QStringList askedNames;  // GetText calls
    std::deque<std::optional<QString>> textAnswers; // nullopt: the user cancels

    void Message(const QString &text) override { messages << text; }
    SaveAnswer AskSaveChanges(const QString &) override { return SaveAnswer::Cancel; }
    QString GetOpenFileName(const QStringList &, const QString &) override { return {}; }
    QString GetSaveFileName(const QString &, const QStringList &, const QString &) override
    {
        return {};
    }
    bool GetText(const QString &name, QString &value) override
    {
        askedNames << name;
        // An empty queue counts as a cancel, the same as a queued nullopt; in both cases `value`
        // keeps what the caller put there.
        if (textAnswers.empty())
            return false;
        std::optional<QString> answer = textAnswers.front();
        textAnswers.pop_front();
        if (!answer)
            return false;
        value = *answer;
        return true;
    }
    void OpenWithDesktop(const QString &pathOrUrl) override { opened << pathOrUrl; }
};
