#pragma once

#include "history/historystore.h"

#include <QWidget>

// A player's rating and combat rating over the recorded snapshots of its
// world, painted offline: two lines, each on its own scale.
class CPlayerCurve : public QWidget
{
    Q_OBJECT
public:
    explicit CPlayerCurve(QWidget *parent = nullptr);

    void SetCurve(const QString &player, std::vector<CurvePoint> points);
    // The player's curve is asked for and not there yet.
    void SetWaiting(const QString &player);
    bool IsWaiting() const { return m_waiting; }
    const std::vector<CurvePoint> &Points() const { return m_points; }
    const QString &Player() const { return m_player; }

    QSize sizeHint() const override { return {260, 90}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_player;
    std::vector<CurvePoint> m_points;
    bool m_waiting = false;
};
