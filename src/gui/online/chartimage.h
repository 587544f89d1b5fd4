#pragma once

#include <QWidget>

#include <functional>

// The chart picture in the filter bar: paints the picture file that its
// owner names, stretched to fill the whole control (no aspect ratio, no
// border). The file is read again on every paint and nothing is cached;
// an empty name or a file that is no picture leaves the background only.
class CQVImage : public QWidget
{
    Q_OBJECT
public:
    // `chartFile` gives the path to paint at paint time ("" = none).
    explicit CQVImage(std::function<QString()> chartFile, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QString()> m_chartFile;
};
