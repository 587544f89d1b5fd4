/*
 * Shows the worlds of the map history in one table and the snapshots of the selected world in
 * another, and renames worlds or moves snapshots between them. Reload asks the client for the
 * worlds, showWorlds fills the table and picks a row, and loadSnapshots then asks for that world's
 * snapshots and ends with loaded(). Answers arrive through callbacks, so every list request takes
 * a new number from m_generation and an answer with an older number is dropped. A successful
 * rename or move emits changed() and has the lists asked for again.
 */
#include "gui/history/worldsdialog.h"

#include "platform/prompt.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QTableWidget *makeTable(const QStringList &titles, QWidget *parent)
{
    auto *table = new QTableWidget(0, int(titles.size()), parent);
    table->setHorizontalHeaderLabels(titles);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// The row must already exist, as setItem adds none. Every cell carries the data, so whichever cell
// comes first in selectedItems() yields the world's name or the snapshot's id. The table owns the
// items.
void setRow(QTableWidget *table, int row, const QStringList &texts, const QVariant &data)
{
    for (int c = 0; c < texts.size(); ++c) {
        auto *item = new QTableWidgetItem(texts[c]);
        item->setData(Qt::UserRole, data);
        table->setItem(row, c, item);
    }
}

} // namespace

WorldsDialog::WorldsDialog(HistoryClient &client, IPrompt &prompt, QWidget *parent)
    : QDialog(parent), m_client(client), m_prompt(prompt)
{
    setWindowTitle(u"Миры"_s);
    setObjectName(u"WorldsDialog"_s);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"Миры истории карт:"_s, this));
    m_worlds = makeTable({u"Мир"_s, u"Карт"_s, u"Первая"_s, u"Последняя"_s}, this);
    layout->addWidget(m_worlds, 1);
    layout->addWidget(new QLabel(u"Карты мира:"_s, this));
    m_snapshots = makeTable({u"Время"_s, u"Игроков"_s, u"Альянсов"_s}, this);
    layout->addWidget(m_snapshots, 1);
    auto *row = new QHBoxLayout;
    m_rename = new QPushButton(u"Переименовать мир..."_s, this);
    m_move = new QPushButton(u"Перенести карту в мир..."_s, this);
    row->addWidget(m_rename);
    row->addWidget(m_move);
    row->addStretch(1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    row->addWidget(buttons);
    layout->addLayout(row);
    resize(560, 460);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_rename, &QPushButton::clicked, this, &WorldsDialog::RenameSelected);
    connect(m_move, &QPushButton::clicked, this, &WorldsDialog::MoveSelectedSnapshot);
    connect(m_worlds, &QTableWidget::itemSelectionChanged, this, &WorldsDialog::loadSnapshots);
}

QString WorldsDialog::SelectedWorld() const
{
    const QList<QTableWidgetItem *> items = m_worlds->selectedItems();
    return items.isEmpty() ? QString() : items.first()->data(Qt::UserRole).toString();
}

void WorldsDialog::Reload()
{
    const QString keep = SelectedWorld();
    const quint64 generation = ++m_generation;
    m_client.Worlds([this, keep, generation](bool ok, std::vector<WorldInfo> worlds, const QString &error) {
        if (generation != m_generation)
            return;
        if (!ok) {
            m_prompt.Message(u"История карт недоступна:\n%1"_s.arg(error));
            // An empty list still goes through showWorlds, so both tables are emptied and loaded()
            // is emitted after a failure too.
            worlds.clear();
        }
        showWorlds(std::move(worlds), keep);
    });
}

void WorldsDialog::showWorlds(std::vector<WorldInfo> worlds, const QString &keep)
{
    // Refilling and selecting would fire itemSelectionChanged and start loadSnapshots through the
    // connection; with signals blocked it runs once, by the call at the end.
    const QSignalBlocker block(m_worlds);
    m_worlds->setRowCount(int(worlds.size()));
    int select = worlds.empty() ? -1 : 0;
    for (int r = 0; r < int(worlds.size()); ++r) {
        const WorldInfo &w = worlds[size_t(r)];
        setRow(m_worlds, r, {w.name, QString::number(w.snapshots), w.first.Format(), w.last.Format()}, w.name);
        if (w.name == keep)
            select = r;
    }
    m_worlds->resizeColumnsToContents();
    if (select >= 0)
        m_worlds->selectRow(select);
    loadSnapshots();
}

void WorldsDialog::loadSnapshots()
{
    const QString world = SelectedWorld();
    m_rename->setEnabled(!world.isEmpty());
    m_move->setEnabled(false);
    // The old rows go at once, so that no snapshot of the previous world can be moved while the
    // new list is on its way.
    m_snapshots->setRowCount(0);
    // Raised even when no world is selected, so that a late answer for the previous one can't fill
    // the table.
    const quint64 generation = ++m_generation;
    if (world.isEmpty()) {
        emit loaded();
        return;
    }
    m_client.Snapshots(world, [this, generation](bool ok, std::vector<SnapshotInfo> snapshots, const QString &) {
        if (generation != m_generation)
            return;
        // On failure the table stays empty and the move button disabled, yet loaded() is still
        // emitted; a dropped answer emits nothing.
        if (ok) {
            m_snapshots->setRowCount(int(snapshots.size()));
            for (int r = 0; r < int(snapshots.size()); ++r) {
                const SnapshotInfo &s = snapshots[size_t(r)];
                setRow(m_snapshots, r,
                       {s.time.Format(), QString::number(s.players), QString::number(s.alliances)}, s.id);
            }
            m_snapshots->resizeColumnsToContents();
            if (!snapshots.empty())
                m_snapshots->selectRow(int(snapshots.size()) - 1);
            m_move->setEnabled(!snapshots.empty());
        }
        emit loaded();
    });
}

void WorldsDialog::RenameSelected()
{
    const QString from = SelectedWorld();
    QString to = from;
    if (from.isEmpty() || !m_prompt.GetText(u"Новое имя мира «%1»"_s.arg(from), to))
        return;
    to = to.trimmed();
    // Spaces at the ends don't count, so typing the old name with a trailing space sends no
    // request.
    if (to.isEmpty() || to == from)
        return;
    m_client.RenameWorld(from, to, [this, from, to](bool ok, const QString &error) {
        if (!ok) {
            m_prompt.Message(u"Мир «%1» не переименован:\n%2"_s.arg(from, error));
            return;
        }
        // The whole world was renamed, so -1 takes the place of the snapshot id that a move
        // passes.
        emit changed(from, to, -1);
        // The renamed world stays selected.
        const QString keep = to;
        // Reload would keep the selected row's name, still the old one, and so fall back to the
        // first world; this request does the same work with the new name to keep. A failure to
        // list empties the tables.
        const quint64 generation = ++m_generation;
        m_client.Worlds([this, keep, generation](bool listed, std::vector<WorldInfo> worlds, const QString &) {
            if (generation == m_generation)
                showWorlds(listed ? std::move(worlds) : std::vector<WorldInfo>(), keep);
        });
    });
}

void WorldsDialog::MoveSelectedSnapshot()
{
    const QString from = SelectedWorld();
    const QList<QTableWidgetItem *> items = m_snapshots->selectedItems();
    if (from.isEmpty() || items.isEmpty())
        return;
    const qint64 id = items.first()->data(Qt::UserRole).toLongLong();
    QString to = from;
    if (!m_prompt.GetText(u"Перенести карту %1 в мир"_s.arg(items.first()->text()), to))
        return;
    to = to.trimmed();
    if (to.isEmpty() || to == from)
        return;
    m_client.MoveSnapshot(id, to, [this, from, to, id](bool ok, const QString &error) {
        if (!ok) {
            m_prompt.Message(u"Карта не перенесена в мир «%1»:\n%2"_s.arg(to, error));
            return;
        }
        emit changed(from, to, id);
        // The world the snapshot left stays selected as long as it is still listed; otherwise
        // showWorlds picks the first.
        Reload();
    });
}
