#pragma once

#include "history/historyclient.h"

#include <QDialog>

class IPrompt;
class QPushButton;
class QTableWidget;

// "Миры": the worlds of the history with their snapshots; a world can be
// renamed and a snapshot moved to another world (a new one when the name is
// new). Everything goes through the window's history client.
class WorldsDialog : public QDialog
{
    Q_OBJECT
public:
    WorldsDialog(HistoryClient &client, IPrompt &prompt, QWidget *parent = nullptr);

    void Reload();
    QTableWidget *Worlds() const { return m_worlds; }
    QTableWidget *Snapshots() const { return m_snapshots; }
    // The selected world's name ("" = none).
    QString SelectedWorld() const;
    void RenameSelected();
    void MoveSelectedSnapshot();

signals:
    // The lists are in place (after Reload or a change).
    void loaded();
    // A world was renamed (`snapshot` -1) or a snapshot moved.
    void changed(const QString &oldWorld, const QString &newWorld, qint64 snapshot);

private:
    void showWorlds(std::vector<WorldInfo> worlds, const QString &keep);
    void loadSnapshots();

    HistoryClient &m_client;
    IPrompt &m_prompt;
    QTableWidget *m_worlds = nullptr;
    QTableWidget *m_snapshots = nullptr;
    QPushButton *m_rename = nullptr;
    QPushButton *m_move = nullptr;
    quint64 m_generation = 0; // only the newest answer is shown
};
