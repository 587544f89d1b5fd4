#pragma once

#include "platform/prompt.h"

#include <QPointer>
#include <QWidget>

// IPrompt with real dialogs, parented to the main window.
class QtPrompt : public IPrompt
{
public:
    explicit QtPrompt(QWidget *parent = nullptr) : m_parent(parent) {}
    void SetParent(QWidget *parent) { m_parent = parent; }

    void Message(const QString &text) override;
    void MessageWithReason(const QString &text, const QString &reason) override;
    SaveAnswer AskSaveChanges(const QString &title) override;
    QString GetOpenFileName(const QStringList &filters, const QString &defaultSuffix) override;
    QString GetSaveFileName(const QString &suggestedName, const QStringList &filters,
                            const QString &defaultSuffix) override;
    QString GetSaveFileNameAndFilter(const QString &suggestedName, const QStringList &filters,
                                     const QString &defaultSuffix, QString *chosen) override;
    bool GetText(const QString &name, QString &value) override;
    bool GetLine(const QString &name, QString &value) override;
    // When the desktop cannot open it, one message names the file or
    // address and offers to copy it.
    void OpenWithDesktop(const QString &pathOrUrl) override;

private:
    bool askText(const QString &name, QString &value, bool oneLine);
    void reportUnopened(const QString &shown, bool isUrl);

    QPointer<QWidget> m_parent;
};
