#pragma once

#include <QStatusBar>

class CKestrixDoc;
class CKestrixView;
class QLabel;

// The main window's status bar: rows shown against the map's players,
// alliances or cells, the map time, and a short text while long work runs.
class StatusLine : public QStatusBar
{
    Q_OBJECT
public:
    explicit StatusLine(QWidget *parent = nullptr);

    void ShowState(const CKestrixView &view, const CKestrixDoc &doc);

    // Shown at once (the work that follows blocks the event loop) until
    // EndBusy.
    void BeginBusy(const QString &text);
    void EndBusy();

    QString RowsText() const;
    QString MapTimeText() const;

private:
    QLabel *m_rows;
    QLabel *m_mapTime;
};

// "Строк: 1 234 из 50 000 игроков" and the like.
QString RowsStatusText(const CKestrixView &view, const CKestrixDoc &doc);
// "Карта от 02.01.2024 03:04:05", or "Карта не загружена".
QString MapTimeStatusText(const CKestrixDoc &doc);
