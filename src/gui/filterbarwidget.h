#pragma once

#include "list/liststate.h"

#include <QWidget>

#include <array>

struct FilterBarState;
struct ComboState;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The filter bar above the list. It holds no rules: every choice, tick and
// keystroke goes out as a signal that the window turns into an engine call,
// and Mirror() shows the engine's bar value without raising signals.
class FilterBarWidget : public QWidget
{
    Q_OBJECT
public:
    explicit FilterBarWidget(QWidget *parent = nullptr);

    void Mirror(const FilterBarState &bar);

    // The picture frame of the player chart; it has an empty layout that the
    // chart picture fills.
    QFrame *ChartFrame() const { return m_chartFrame; }
    QLabel *ChartLabel() const { return m_chartLabel; }

    QComboBox *ModeBox() const { return m_mode; }
    QComboBox *GroupBox() const { return m_group; }
    QComboBox *RaceBox() const { return m_race; }
    QCheckBox *HideEmptyBox() const { return m_hideEmpty; }
    QCheckBox *ExpandBox() const { return m_expand; }
    QLineEdit *BoundEdit(Bound which) const { return m_bounds[size_t(which)]; }
    QLineEdit *TextEdit() const { return m_text; }
    QLineEdit *InfoEdit() const { return m_info; }
    QComboBox *PresetBox() const { return m_presets; }
    QPushButton *PresetApplyButton() const { return m_presetApply; }
    QPushButton *PresetAddButton() const { return m_presetAdd; }
    QPushButton *PresetDeleteButton() const { return m_presetDelete; }

    // Every edit a user types into (not the read-only info line).
    QList<QLineEdit *> FilterEdits() const;

signals:
    void modeSelected(int index);
    void groupSelected(int index);
    void raceSelected(int index);
    void hideEmptyClicked(bool checked);
    void expandClicked(bool checked);
    void textEdited(const QString &text);
    void boundEdited(Bound which, const QString &text);
    void presetSelected(int index);
    void presetApplyClicked();
    void presetAddClicked();
    void presetDeleteClicked();
    // Enter in any filter edit.
    void refreshRequested();

private:
    void createControls();
    void layOut();
    void connectControls();
    static void mirrorCombo(QComboBox *combo, const ComboState &state);

    QComboBox *m_mode = nullptr;
    QComboBox *m_group = nullptr;
    QComboBox *m_race = nullptr;
    QCheckBox *m_hideEmpty = nullptr;
    QCheckBox *m_expand = nullptr;
    std::array<QLineEdit *, kBoundCount> m_bounds{};
    QLineEdit *m_text = nullptr;
    QLineEdit *m_info = nullptr;       // read-only
    QComboBox *m_presets = nullptr;
    QPushButton *m_presetApply = nullptr;
    QPushButton *m_presetAdd = nullptr;
    QPushButton *m_presetDelete = nullptr;
    QLabel *m_chartLabel = nullptr;    // map and chart times
    QFrame *m_chartFrame = nullptr;    // chart picture
};
