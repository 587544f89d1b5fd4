#pragma once

#include <QString>
#include <QWidget>

// The chart picture in the filter bar: paints the picture file it is given,
// stretched to fill the whole control (no aspect ratio, no border). The file
// is read again on every paint and nothing is cached; no file, or a file
// that is no picture, leaves the background only.
class CQVImage : public QWidget
{
    Q_OBJECT
public:
    explicit CQVImage(QWidget *parent = nullptr);

    // The picture file to paint ("" = none); takes effect at the next paint.
    void SetChartFile(const QString &path) { m_strChartFile = path; }
    const QString &ChartFile() const { return m_strChartFile; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_strChartFile;
};
