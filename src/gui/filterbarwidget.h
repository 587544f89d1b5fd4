#pragma once

#include <QWidget>

struct FilterBarState;
struct ComboState;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The filter bar above the list. It holds no rules: WriteTo() hands what the
// user typed, ticked and chose to the engine's bar state, ReadFrom() mirrors
// the engine's bar state back into the controls without raising signals.
class FilterBarWidget : public QWidget
{
    Q_OBJECT
public:
    explicit FilterBarWidget(QWidget *parent = nullptr);

    void WriteTo(FilterBarState &bar) const;
    void ReadFrom(const FilterBarState &bar);

    // The picture frame of the player chart; it has an empty layout that the
    // chart picture fills.
    QFrame *ChartFrame() const { return m_chartFrame; }
    QLabel *ChartLabel() const { return m_chartLabel; }

    // The controls, named as in the bar's template.
    QComboBox *m_mode = nullptr;        // 1002 "Вид:"
    QComboBox *m_group = nullptr;       // 1010 "Группа:"
    QComboBox *m_race = nullptr;        // 1009 "Раса:"
    QCheckBox *m_hideEmpty = nullptr;   // 1003 "Убрать пустые строки"
    QCheckBox *m_expand = nullptr;      // 1004 "Развернуть комплексы"
    QLineEdit *m_ratingFrom = nullptr;  // 1013
    QLineEdit *m_ratingTo = nullptr;    // 1014
    QLineEdit *m_combatFrom = nullptr;  // 1015
    QLineEdit *m_combatTo = nullptr;    // 1016
    QLineEdit *m_complexFrom = nullptr; // 1011
    QLineEdit *m_complexTo = nullptr;   // 1012
    QLineEdit *m_text = nullptr;        // 1007 text filter
    QLineEdit *m_info = nullptr;        // 1000 "Инфо.:"
    QComboBox *m_presets = nullptr;     // 1005 "Предустановки:"
    QPushButton *m_presetApply = nullptr;  // 1032 "="
    QPushButton *m_presetAdd = nullptr;    // 1031 "+"
    QPushButton *m_presetDelete = nullptr; // 1030 "-"

    // Every edit a user types into (not the read-only info line).
    QList<QLineEdit *> FilterEdits() const;

signals:
    void modeSelected(int index);
    void groupSelected(int index);
    void raceSelected(int index);
    void hideEmptyClicked();
    void expandClicked();
    void presetSelected(int index);
    void presetApplyClicked();
    void presetAddClicked();
    void presetDeleteClicked();
    // Enter in any filter edit.
    void refreshRequested();

private:
    static void MirrorCombo(QComboBox *combo, const ComboState &state);

    QLabel *m_chartLabel = nullptr;     // 1019 map and chart times
    QFrame *m_chartFrame = nullptr;     // 1018 chart picture
};
