#pragma once

#include <QString>

class CKestrixDoc;
class IPrompt;
class QLabel;
class QWidget;
class CQVImage;

// The online commands as the window runs them: with the progress dialog.
// Both return what the document operation returned.
bool RunMapUpdate(QWidget *window, CKestrixDoc &doc, IPrompt &prompt);
bool RunChartUpdate(QWidget *window, CKestrixDoc &doc, const QString &player, IPrompt &prompt);

// The label and picture of the filter bar for one player ("" = none).
class CChartPanel
{
public:
    // Puts a CQVImage into `frame` (which has an empty layout) and keeps the label.
    CChartPanel(QLabel *label, QWidget *frame);

    // The chart display for the player: picture file, label, immediate repaint.
    void Show(const CKestrixDoc &doc, const QString &player);

    const QString &ChartFile() const { return m_strChartFile; }
    CQVImage *Image() const { return m_wndChart; }

private:
    QLabel *m_label;
    CQVImage *m_wndChart;
    QString m_strChartFile;
};
