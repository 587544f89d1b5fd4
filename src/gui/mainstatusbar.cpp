/*
 * Builds the texts for the number of rows and the map's time from the view and the document, and
 * shows them in two labels. ShowState works both out anew on each call, so it has to run again
 * after the list or the map changes. Busy text is the bar's temporary message and leaves the
 * labels' own texts alone.
 */
#include "gui/mainstatusbar.h"

#include "document/document.h"
#include "list/view.h"
#include "model/textutil.h"

#include <QLabel>

using namespace Qt::StringLiterals;

namespace {

// Grouped as the list groups its numbers.
QString Count(qsizetype n) { return GroupedNumberText(qint64(n)); }

} // namespace

QString RowsStatusText(const CKestrixView &view, const CKestrixDoc &doc)
{
    const QString shown = Count(view.RowCount());
    const CQVMap &map = doc.m_map;
    if (view.IsLandMode()) {
        // Lands count from 1 and Houses() from 0: land 3 reads Houses()[2].
        const int land = view.State().Land();
        return u"Строк: %1; сот на земле %2: %3"_s.arg(shown).arg(land).arg(Count(map.Houses()[land - 1].size()));
    }
    if (view.Mode() == ViewMode::Alliances)
        return u"Строк: %1 из %2 альянсов"_s.arg(shown, Count(map.m_vecAlliances.size()));
    return u"Строк: %1 из %2 игроков"_s.arg(shown, Count(map.m_vecUsers.size()));
}

QString MapTimeStatusText(const CKestrixDoc &doc)
{
    // A document without players counts as not loaded, whatever time it holds.
    if (doc.m_map.m_vecUsers.empty())
        return u"Карта не загружена"_s;
    return u"Карта от %1"_s.arg(doc.m_dtMapTime.Format());
}

StatusLine::StatusLine(QWidget *parent)
    : QStatusBar(parent), m_rows(new QLabel(this)), m_mapTime(new QLabel(this))
{
    addWidget(m_rows);
    addPermanentWidget(m_mapTime);
}

void StatusLine::ShowState(const CKestrixView &view, const CKestrixDoc &doc)
{
    m_rows->setText(RowsStatusText(view, doc));
    m_mapTime->setText(MapTimeStatusText(doc));
}

void StatusLine::BeginBusy(const QString &text)
{
    showMessage(text);
    // showMessage only asks for a later paint; repaint draws the text now.
    repaint();
}

void StatusLine::EndBusy() { clearMessage(); }

QString StatusLine::RowsText() const { return m_rows->text(); }

QString StatusLine::MapTimeText() const { return m_mapTime->text(); }
