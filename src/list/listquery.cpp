/*
 * Turns the raw codes and texts of the view into typed values, and sort codes into titles with a
 * direction mark. ListQuery::Of copies everything at once, sending the sort through FromCode and
 * the six bound texts through boundOf, so a query does not follow later edits in the bar. Both
 * title functions rely on Mark for the direction.
 */
#include "list/listquery.h"

#include "list/view.h"
#include "model/textutil.h"

using namespace Qt::StringLiterals;

namespace {

qint32 boundOf(const EditState &edit)
{
    return edit.text.isEmpty() ? 0 : ParseIntPrefix(edit.text);
}

QString keyTitle(SortKey key, bool players)
{
    switch (key) {
    case SortKey::Name: return u"Имя"_s;
    case SortKey::Count: return players ? u"Соты"_s : u"Количество"_s;
    case SortKey::Rating: return u"Рейтинг"_s;
    case SortKey::CombatRating: return u"Боевой рейтинг"_s;
    }
    return {};
}

} // namespace

SortOrder SortOrder::FromCode(int code)
{
    SortOrder order;
    if (code < 0 || code > 7)
        return order;
    order.valid = true;
    // The remainder picks the key and the upper half reverses it: 6 gives 6 % 4 = 2, Rating,
    // reversed, so Mark returns (+).
    order.key = SortKey(code % 4);
    order.reversed = code >= 4;
    return order;
}

bool SortOrder::UsuallyAscending(SortKey key, bool players)
{
    return key == SortKey::Name || (key == SortKey::Count && players);
}

QString SortOrder::Mark(bool players) const
{
    return UsuallyAscending(key, players) != reversed ? u"(+)"_s : u"(-)"_s;
}

QString SortColumnTitle(SortKey key, bool players, const SortOrder &order)
{
    const QString title = keyTitle(key, players);
    return order.valid && order.key == key ? order.Mark(players) + title : title;
}

QString SortLabel(int mode, int sort)
{
    const SortOrder order = SortOrder::FromCode(sort);
    // Land modes and unknown modes take the players' titles too, so Count reads as cells there.
    const bool players = mode != 1;
    return order.valid ? order.Mark(players) + keyTitle(order.key, players) : QString();
}

ListQuery ListQuery::Of(const CKestrixView &view)
{
    ListQuery q;
    q.modeCode = view.m_nMode;
    // Codes outside 0..5 become Unknown; modeCode keeps the raw number.
    q.mode = view.m_nMode >= 0 && view.m_nMode <= 5 ? ViewMode(view.m_nMode) : ViewMode::Unknown;
    q.sort = SortOrder::FromCode(view.m_nSort);
    q.race = view.m_nRace;
    q.group = view.m_nGroup;
    q.expand = view.m_bExpand;
    q.hideEmpty = view.m_bar.hideEmpty.checked;
    q.complexFrom = boundOf(view.m_bar.complexFrom);
    q.complexTo = boundOf(view.m_bar.complexTo);
    q.ratingFrom = boundOf(view.m_bar.ratingFrom);
    q.ratingTo = boundOf(view.m_bar.ratingTo);
    q.combatFrom = boundOf(view.m_bar.combatFrom);
    q.combatTo = boundOf(view.m_bar.combatTo);
    q.text = view.m_bar.text.text;
    return q;
}
