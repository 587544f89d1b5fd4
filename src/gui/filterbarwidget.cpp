/*
 * Builds the filter bar's controls and lays them out in sizes that scale with the font. It passes
 * user input on as the widget's own signals and copies a given bar state back into the controls.
 * The constructor creates, then places, then connects, since the later steps use the pointers set
 * by the first. Input flows out through signal connections; state flows in through Mirror(), which
 * blocks this widget's signals so that what it writes is not reported as user input. The filter
 * texts and choices live in the controls alone, with no second copy here.
 */
#include "gui/filterbarwidget.h"

#include "list/filterbar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Dialog units of the bar's template, in pixels of the current font, so the
// bar keeps its proportions at any font size.
struct DialogUnits
{
    // Averages the advance of the 52 letters for the horizontal base and takes the font height for
    // the vertical one. A horizontal unit is a quarter of the first, a vertical unit an eighth of
    // the second.
    explicit DialogUnits(const QFont &font)
    {
        const QFontMetrics fm(font);
        const QString sample = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"_s;
        m_baseX = fm.horizontalAdvance(sample) / double(sample.size());
        m_baseY = fm.height();
    }
    // Adding 0.5 before the cut to int rounds to the nearest pixel, for units of zero or more.
    // With a base of 7, X(41) is 71.75 + 0.5, cut to 72.
    int X(int units) const { return int(units * m_baseX / 4.0 + 0.5); }
    int Y(int units) const { return int(units * m_baseY / 8.0 + 0.5); }

private:
    // Both starting values are replaced in the constructor.
    double m_baseX = 6;
    double m_baseY = 13;
};

QLineEdit *NumberEdit(QWidget *parent, int width)
{
    auto *edit = new QLineEdit(parent);
    // The pattern also matches an empty text, so a bound can be cleared. It checks what the user
    // types or pastes, not what setText() writes, and sets no limit on the number of digits. The
    // edit owns the validator.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]*"_s), edit));
    edit->setFixedWidth(width);
    return edit;
}

QLabel *Label(const QString &text, QWidget *parent, QWidget *buddy = nullptr)
{
    auto *label = new QLabel(text, parent);
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

void MirrorEdit(QLineEdit *edit, const EditState &state)
{
    // setText() moves the cursor to the end and drops the undo history, even for an equal text.
    // Skipping it lets a user go on typing in the middle of a text while the state comes back
    // after each keystroke.
    if (edit->text() != state.text)
        edit->setText(state.text);
    edit->setEnabled(state.enabled);
}

void MirrorCheck(QCheckBox *box, const CheckState &state)
{
    box->setChecked(state.checked);
    box->setEnabled(state.enabled);
}

} // namespace

FilterBarWidget::FilterBarWidget(QWidget *parent) : QWidget(parent)
{
    createControls();
    layOut();
    connectControls();
}

void FilterBarWidget::createControls()
{
    // Measured from the widget's font at construction; the fixed and minimum widths set here are
    // not computed again if the font changes later.
    const DialogUnits du(font());
    m_mode = new QComboBox(this);
    m_group = new QComboBox(this);
    m_race = new QComboBox(this);
    for (QComboBox *combo : {m_mode, m_group, m_race})
        combo->setMinimumWidth(du.X(74));
    m_presets = new QComboBox(this);
    m_presets->setMinimumWidth(du.X(120));
    // The width follows the minimum contents length, not the longest preset name, so a long name
    // cannot widen the bar.
    m_presets->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    m_hideEmpty = new QCheckBox(u"Убрать пустые строки"_s, this);
    m_expand = new QCheckBox(u"Развернуть комплексы"_s, this);
    for (QCheckBox *box : {m_hideEmpty, m_expand})
        box->setLayoutDirection(Qt::RightToLeft); // text left of the box

    // "from" edits are a little narrower than "to" edits, as in the template.
    for (int i = 0; i < kBoundCount; ++i)
        m_bounds[size_t(i)] = NumberEdit(this, du.X(i % 2 == 0 ? 41 : 44));
    m_text = new QLineEdit(this);
    m_info = new QLineEdit(this);
    m_info->setReadOnly(true);

    m_presetApply = new QPushButton(u"="_s, this);
    m_presetAdd = new QPushButton(u"+"_s, this);
    m_presetDelete = new QPushButton(u"-"_s, this);
    for (QPushButton *button : {m_presetApply, m_presetAdd, m_presetDelete}) {
        // The second term keeps the one-character buttons wide enough for the font where 16 units
        // would be too narrow.
        button->setFixedWidth(std::max(du.X(16), button->fontMetrics().height() + 8));
        // Inside a dialog, Enter in an edit would otherwise press one of these buttons.
        button->setAutoDefault(false);
    }

    // Narrower than the template's 160 units, so that the window fits a
    // 1024-pixel screen beside its docks; a long time line wraps.
    m_chartLabel = new QLabel(this);
    m_chartLabel->setMinimumSize(du.X(120), du.Y(18));
    m_chartLabel->setWordWrap(true);
    m_chartLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_chartFrame = new QFrame(this);
    m_chartFrame->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_chartFrame->setMinimumSize(du.X(120), du.Y(36));
    auto *chartLayout = new QVBoxLayout(m_chartFrame);
    // One pixel on each side keeps the picture off the frame's line.
    chartLayout->setContentsMargins(1, 1, 1, 1);
    chartLayout->setSpacing(0);
}

// The template's grid: labels and lists on the left, the ranges in the
// middle, presets along the top, chart times and picture on the right.
void FilterBarWidget::layOut()
{
    const DialogUnits du(font());
    auto *grid = new QGridLayout(this);
    // Columns a little closer than the template's, and the right margin
    // narrower: the bar and the docks with their titles down the side then
    // fit a 1024 pixel window.
    grid->setContentsMargins(du.X(4), du.Y(4), du.X(2), du.Y(3));
    grid->setHorizontalSpacing(du.X(2));
    grid->setVerticalSpacing(du.Y(2));
    const auto right = Qt::AlignRight | Qt::AlignVCenter;

    grid->addWidget(Label(u"Вид:"_s, this, m_mode), 0, 0, right);
    grid->addWidget(m_mode, 0, 1);
    grid->addWidget(Label(u"Группа:"_s, this, m_group), 1, 0, right);
    grid->addWidget(m_group, 1, 1);
    grid->addWidget(Label(u"Раса:"_s, this, m_race), 2, 0, right);
    grid->addWidget(m_race, 2, 1);
    grid->addWidget(m_hideEmpty, 3, 0, 1, 2, right);
    grid->addWidget(m_expand, 4, 0, 1, 2, right);

    grid->addWidget(Label(u"Предустановки:"_s, this, m_presets), 0, 3, 1, 2);
    auto *presetRow = new QHBoxLayout;
    presetRow->setSpacing(du.X(2));
    presetRow->addWidget(m_presets, 1);
    presetRow->addWidget(m_presetApply);
    presetRow->addWidget(m_presetAdd);
    presetRow->addWidget(m_presetDelete);
    grid->addLayout(presetRow, 0, 5, 1, 2);

    // Rows 1..3: rating, combat rating and complexes, each "from ... to".
    const QString labels[3] = {u"Рейтинг,k с:"_s, u"Б. рейтинг с:"_s, u"Комплексы с:"_s};
    const Bound from[3] = {Bound::RatingFrom, Bound::CombatFrom, Bound::ComplexFrom};
    for (int row = 1; row <= 3; ++row) {
        QLineEdit *lo = BoundEdit(from[row - 1]);
        // The upper bound is found as the lower one plus one, so each "to" value must directly
        // follow its "from" value in Bound. The widths in createControls() rest on the same
        // alternation: even indexes are "from", odd ones "to".
        QLineEdit *hi = BoundEdit(Bound(int(from[row - 1]) + 1));
        grid->addWidget(Label(labels[row - 1], this, lo), row, 2);
        grid->addWidget(lo, row, 3);
        grid->addWidget(Label(u"по:"_s, this, hi), row, 4);
        grid->addWidget(hi, row, 5);
    }
    // Spans columns 2 to 5, the full width of the ranges above it.
    grid->addWidget(m_text, 4, 2, 1, 4);

    grid->addWidget(m_chartLabel, 1, 6);
    // Spans rows 2 to 4, so the picture stands beside the ranges and the text filter without
    // stretching a single row.
    grid->addWidget(m_chartFrame, 2, 6, 3, 1);

    grid->addWidget(Label(u"Инфо.:"_s, this, m_info), 5, 0, right);
    grid->addWidget(m_info, 5, 1, 1, 6);

    grid->setColumnStretch(7, 1); // the bar keeps its width; the rest stays empty
}

void FilterBarWidget::connectControls()
{
    // activated and clicked come from the user's action, not from setCurrentIndex() or
    // setChecked(). activated also comes when the current entry is picked again, so a receiver
    // must accept an unchanged index.
    connect(m_mode, &QComboBox::activated, this, &FilterBarWidget::modeSelected);
    connect(m_group, &QComboBox::activated, this, &FilterBarWidget::groupSelected);
    connect(m_race, &QComboBox::activated, this, &FilterBarWidget::raceSelected);
    connect(m_presets, &QComboBox::activated, this, &FilterBarWidget::presetSelected);
    connect(m_hideEmpty, &QCheckBox::clicked, this, &FilterBarWidget::hideEmptyClicked);
    connect(m_expand, &QCheckBox::clicked, this, &FilterBarWidget::expandClicked);
    connect(m_presetApply, &QPushButton::clicked, this, &FilterBarWidget::presetApplyClicked);
    connect(m_presetAdd, &QPushButton::clicked, this, &FilterBarWidget::presetAddClicked);
    connect(m_presetDelete, &QPushButton::clicked, this, &FilterBarWidget::presetDeleteClicked);
    // Every change, typed or set, reaches the engine; Mirror() blocks this
    // widget's signals, so the engine's own texts do not come back.
    connect(m_text, &QLineEdit::textChanged, this, &FilterBarWidget::textEdited);
    // The index is captured by value, so each connection keeps its own bound after the loop ends.
    for (int i = 0; i < kBoundCount; ++i)
        connect(m_bounds[size_t(i)], &QLineEdit::textChanged, this,
                [this, i](const QString &text) { emit boundEdited(Bound(i), text); });
    for (QLineEdit *edit : FilterEdits())
        connect(edit, &QLineEdit::returnPressed, this, &FilterBarWidget::refreshRequested);
    // Esc in the text filter empties it; the list follows as for typing.
    new QShortcut(QKeySequence(Qt::Key_Escape), m_text, m_text, &QLineEdit::clear, Qt::WidgetShortcut);

    // Tab goes down the left column, through the ranges as from-to pairs, then to the text and
    // info lines, and to the presets last, although those stand in the top row. setTabOrder()
    // links two widgets at a time, so the pairs must be chained from first to last.
    const QList<QWidget *> order = {m_mode, m_group, m_race, m_hideEmpty, m_expand,
                                    BoundEdit(Bound::RatingFrom), BoundEdit(Bound::RatingTo),
                                    BoundEdit(Bound::CombatFrom), BoundEdit(Bound::CombatTo),
                                    BoundEdit(Bound::ComplexFrom), BoundEdit(Bound::ComplexTo),
                                    m_text, m_info, m_presets, m_presetApply, m_presetAdd, m_presetDelete};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

QList<QLineEdit *> FilterBarWidget::FilterEdits() const
{
    return {BoundEdit(Bound::RatingFrom), BoundEdit(Bound::RatingTo), BoundEdit(Bound::CombatFrom),
            BoundEdit(Bound::CombatTo),   BoundEdit(Bound::ComplexFrom), BoundEdit(Bound::ComplexTo), m_text};
}

void FilterBarWidget::mirrorCombo(QComboBox *combo, const ComboState &state)
{
    const QSignalBlocker block(combo);
    // The counts are compared first, which keeps the index into state.items in range. An unchanged
    // list is not rebuilt.
    bool same = combo->count() == state.items.size();
    for (int i = 0; same && i < combo->count(); ++i)
        same = combo->itemText(i) == state.items[i];
    if (!same) {
        combo->clear();
        combo->addItems(state.items);
    }
    // Needed after a rebuild too, since filling an empty combo selects its first entry. An index
    // outside the list clears the selection: with 3 entries, 2 is kept while 3 or -2 gives -1.
    combo->setCurrentIndex(state.current >= 0 && state.current < combo->count() ? state.current : -1);
    combo->setEnabled(state.enabled);
}

void FilterBarWidget::Mirror(const FilterBarState &bar)
{
    // The edits still raise textChanged below, but the signals it is forwarded to belong to this
    // widget and are held back. The block ends on return, so user input is reported again.
    const QSignalBlocker block(this);
    mirrorCombo(m_mode, bar.mode);
    mirrorCombo(m_group, bar.group);
    mirrorCombo(m_race, bar.race);
    mirrorCombo(m_presets, bar.presets);
    {
        // Blocked on their own because setChecked() raises toggled on the box itself, which the
        // block on this widget does not cover.
        const QSignalBlocker b1(m_hideEmpty), b2(m_expand);
        MirrorCheck(m_hideEmpty, bar.hideEmpty);
        MirrorCheck(m_expand, bar.expand);
    }
    MirrorEdit(BoundEdit(Bound::RatingFrom), bar.ratingFrom);
    MirrorEdit(BoundEdit(Bound::RatingTo), bar.ratingTo);
    MirrorEdit(BoundEdit(Bound::CombatFrom), bar.combatFrom);
    MirrorEdit(BoundEdit(Bound::CombatTo), bar.combatTo);
    MirrorEdit(BoundEdit(Bound::ComplexFrom), bar.complexFrom);
    MirrorEdit(BoundEdit(Bound::ComplexTo), bar.complexTo);
    MirrorEdit(m_text, bar.text);
    if (m_info->text() != bar.info) {
        m_info->setText(bar.info);
        // setText() leaves the cursor at the end, which would scroll a long line to its tail; this
        // shows its beginning.
        m_info->setCursorPosition(0);
    }
}
