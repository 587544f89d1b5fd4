#pragma once

#include "platform/prompt.h"

// Records every message; answers nothing else (the online code asks nothing).
class RecordingPrompt : public IPrompt
{
public:
    QStringList messages;
    QStringList reasons; // one per message, empty when it gave none

    void Message(const QString &text) override
    {
        messages.append(text);
        reasons.append(QString());
    }
    void MessageWithReason(const QString &text, const QString &reason) override
    {
        messages.append(text);
        reasons.append(reason);
    }
    SaveAnswer AskSaveChanges(const QString &) override { return SaveAnswer::Cancel; }
    QString GetOpenFileName(const QStringList &, const QString &) override { return QString(); }
    QString GetSaveFileName(const QString &, const QStringList &, const QString &) override { return QString(); }
    bool GetText(const QString &, QString &) override { return false; }
    void OpenWithDesktop(const QString &) override {}
};
