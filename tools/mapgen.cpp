/*
 * Builds a random map as CSV bytes, one row per player, from a player count and a seed. Alliance
 * membership is drawn first, then the alliance names, then the rows with name, cells, rating and
 * combat rating. The helpers take their draws from one generator passed by reference, so adding,
 * dropping or moving a draw changes what follows for the same seed. Text is held as code page
 * bytes from the word lists on, which lets rows be joined without further conversion.
 * CellAllocator remembers taken cells across the whole run.
 */
#include "tools/mapgen.h"
#include "tools/random.h"

#include "model/ansi.h"

#include <QSet>
#include <QString>

#include <algorithm>
#include <array>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QList<QByteArray> ansiList(std::initializer_list<const char16_t *> items)
{
    QList<QByteArray> out;
    for (const char16_t *s : items)
        out.append(ToAnsi(QString::fromUtf16(s)));
    return out;
}

const QList<QByteArray> &latinSyllables()
{
    // Converted once, on the first call, and kept for the life of the program. Names pick by
    // index, so changing the length or order of a list changes the maps that a seed gives.
    static const QList<QByteArray> list = ansiList(
        {u"ka", u"ro", u"vin", u"dar", u"el", u"mor", u"tan", u"li", u"sa", u"gor", u"ne", u"thor",
         u"ax", u"zu", u"bel", u"kor", u"ra", u"ven", u"dra", u"mi", u"sha", u"lo", u"rik", u"us",
         u"fen", u"gal", u"tor", u"wyn", u"ish", u"qua", u"ben", u"nox", u"il", u"ar", u"on", u"ye"});
    return list;
}

const QList<QByteArray> &cyrillicSyllables()
{
    static const QList<QByteArray> list = ansiList(
        {u"ка", u"ро", u"вин", u"дар", u"ел", u"мор", u"тан", u"ли", u"са", u"гор", u"не", u"жу",
         u"бел", u"кор", u"ра", u"вен", u"дра", u"ми", u"щи", u"юр", u"ёж", u"фи", u"зло", u"свет",
         u"мир", u"ус", u"ба", u"тё", u"хан", u"ша", u"эль", u"ян", u"ов", u"ин", u"ко", u"лад"});
    return list;
}

const QList<QByteArray> &allianceWords()
{
    static const QList<QByteArray> list = ansiList(
        {u"Орден", u"Легион", u"Братство", u"Стражи", u"Союз", u"Клан", u"Тени", u"Волки",
         u"Order", u"Legion", u"Guard", u"Wolves", u"Dark", u"Storm", u"Iron", u"Empire",
         u"Рассвет", u"Север", u"Феникс", u"Гильдия", u"Knights", u"Dragons", u"Hive", u"Улей"});
    return list;
}

// Upper case of the first letter, for ASCII and for the code page's Cyrillic.
void capitalize(QByteArray &word, qsizetype at)
{
    if (at >= word.size())
        return;
    // Where char is signed, Cyrillic bytes are negative and would fail the comparisons below,
    // hence the unsigned copy.
    unsigned char c = static_cast<unsigned char>(word[at]);
    // Both ranges lie 32 above their capitals: 'a' 0x61 becomes 'A' 0x41, and 'а' 0xE0 becomes 'А'
    // 0xC0. The letter ё is outside the Cyrillic run and needs its own case.
    if (c >= 'a' && c <= 'z')
        c = static_cast<unsigned char>(c - 32);
    else if (c >= 0xE0)
        c = static_cast<unsigned char>(c - 32);
    else if (c == 0xB8) // ё
        c = 0xA8;
    word[at] = char(c);
}

QByteArray makeWord(Random &rnd, bool cyrillic, int minSyllables, int maxSyllables)
{
    const QList<QByteArray> &syl = cyrillic ? cyrillicSyllables() : latinSyllables();
    QByteArray word;
    int n = int(rnd.between(minSyllables, maxSyllables));
    for (int i = 0; i < n; ++i)
        word += syl[rnd.below(quint32(syl.size()))];
    capitalize(word, 0);
    return word;
}

QByteArray makePlayerName(Random &rnd)
{
    const bool cyrillic = rnd.chance(60);
    // Of ten forms, 7 to 9 give a plain word, 0 two words with a space, 1 two words with an
    // underscore, and 2 to 6 a word followed by a number.
    const quint32 form = rnd.below(10);
    if (form >= 7) // a plain name needs more syllables to stay rare
        return makeWord(rnd, cyrillic, 3, 5);
    QByteArray name = makeWord(rnd, cyrillic, 2, 4);
    if (form == 0) {
        name += ' ';
        name += makeWord(rnd, cyrillic, 2, 3);
    } else if (form == 1) {
        name += '_';
        // The second half uses the other alphabet, so these names mix Latin and Cyrillic letters.
        name += makeWord(rnd, !cyrillic, 2, 3);
    } else {
        name += QByteArray::number(rnd.below(100000));
    }
    return name;
}

QByteArray makeAllianceName(Random &rnd)
{
    const QList<QByteArray> &words = allianceWords();
    QByteArray name;
    switch (rnd.below(4)) {
    case 0:
        name = words[rnd.below(quint32(words.size()))] + ' ' + makeWord(rnd, rnd.chance(50), 2, 3);
        break;
    case 1:
        name = makeWord(rnd, rnd.chance(50), 2, 3).toUpper(); // toUpper is ASCII-only: a tag
        break;
    default:
        name = makeWord(rnd, rnd.chance(55), 2, 4);
        break;
    }
    if (rnd.chance(15))
        name += QByteArray::number(rnd.between(1, 99));
    return name;
}

// The alliance of each player (-1 for none): member counts fall off like
// 1/size, capped at 150, and the players of an alliance are spread over the file.
std::vector<int> assignAlliances(Random &rnd, int players, int &allianceCount)
{
    std::vector<int> owners;
    owners.reserve(size_t(players));
    // 1000 players give a target of 980. Below 50 players the division yields 0 and everyone gets
    // an alliance.
    const qint64 target = players - players / 50; // about 2% stay without
    allianceCount = 0;
    while (qint64(owners.size()) < target) {
        // A draw of 400000 gives 1000000 / 400000 = 2 members, a draw of 1000 gives 1000 and is
        // cut to 150, and draws above 500000 give one. The size is at least 1, so the loop ends,
        // and the last term keeps it from passing the target.
        const qint64 size = std::min<qint64>({150, 1000000 / rnd.between(1, 1000000), target - qint64(owners.size())});
        owners.insert(owners.end(), size_t(size), allianceCount++);
    }
    while (int(owners.size()) < players)
        owners.push_back(-1);
    // A Fisher-Yates shuffle: position i - 1 swaps with one at or before it. Without it, the
    // members of an alliance would stand in consecutive rows.
    for (size_t i = owners.size(); i > 1; --i)
        std::swap(owners[i - 1], owners[rnd.below(quint32(i))]);
    return owners;
}

// Magnitude first, then the digits: ratings from hundreds to tens of millions,
// most of them small.
qint64 makeRating(Random &rnd)
{
    static const int weights[] = {10, 25, 30, 20, 10, 5}; // 3 .. 8 digits
    // The weights add up to 100. For r = 40, taking off 10 and then 25 leaves 5, which is below
    // 30, so the rating gets 5 digits and lies between 10000 and 99999.
    quint32 r = rnd.below(100);
    int digits = 3;
    for (int w : weights) {
        if (r < quint32(w))
            break;
        r -= quint32(w);
        ++digits;
    }
    qint64 lo = 1;
    for (int i = 1; i < digits; ++i)
        lo *= 10;
    return rnd.between(lo, lo * 10 - 1);
}

void appendCombatRating(QByteArray &out, Random &rnd, qint64 rating)
{
    if (rnd.chance(4)) {
        out += '0';
        return;
    }
    // In hundredths: between 0.05% and 2% of the rating.
    const qint64 hundredths = rating * rnd.between(5, 200) / 100 + rnd.below(100);
    // Integer hundredths avoid floating point. A rating of 10000 with a draw of 50 and an extra 37
    // gives 5037, written as "50", "50.3" or "50.37"; the shorter forms cut digits off without
    // rounding.
    out += QByteArray::number(hundredths / 100);
    switch (rnd.below(4)) {
    case 0:
        break; // a whole number
    case 1:
        out += '.';
        out += char('0' + hundredths % 100 / 10);
        break;
    default:
        out += '.';
        out += char('0' + hundredths % 100 / 10);
        out += char('0' + hundredths % 10);
        break;
    }
}

class CellAllocator
{
public:
    // The 9/4 is the mean number of cells per player from cellWeights in GenerateMapCsv, split
    // over 4 lands of 6-cell complexes and doubled. For 1000 players that is 2250, 562, 93, then
    // 186 + 1 = 187 complexes, or 1122 cells per land. A change to those weights calls for a
    // change here.
    CellAllocator(int players)
    {
        // About half of the cells of each land are taken.
        m_complexes = std::max(4, int(qint64(players) * 9 / 4 / 4 / 6 * 2) + 1);
        for (auto &land : m_taken)
            land.assign(size_t(m_complexes) * 6, false);
    }
    // A free cell on `land` (a few tries; rarely a taken one, as real maps have).
    QByteArray take(Random &rnd, int land)
    {
        // `land` must be 1 to 4, as it is used as an index without a check.
        auto &taken = m_taken[size_t(land - 1)];
        size_t slot = 0;
        for (int attempt = 0; attempt < 8; ++attempt) {
            slot = rnd.below(quint32(taken.size()));
            if (!taken[slot])
                break;
        }
        // After eight taken slots the last one is used anyway, so two players can share an
        // address. The limit also keeps the loop finite when a land is full.
        taken[slot] = true;
        QByteArray address = QByteArray::number(land);
        address += '.';
        // Slot 13 becomes complex 3 and place 2, since 13 / 6 + 1 = 3 and 13 % 6 + 1 = 2.
        address += QByteArray::number(qint64(slot / 6 + 1));
        address += '.';
        address += QByteArray::number(qint64(slot % 6 + 1));
        return address;
    }

private:
    int m_complexes;
    std::array<std::vector<bool>, 4> m_taken;
};

} // namespace

QByteArray GenerateMapCsv(int players, quint32 seed, const MapGenOptions &options)
{
    QByteArray out;
    if (players <= 0)
        return out;
    // About 80 bytes per row is an estimate to save reallocations; longer rows still fit, as the
    // array grows.
    out.reserve(qsizetype(players) * 80);
    Random rnd(seed);

    int allianceCount = 0;
    const std::vector<int> allianceOf = assignAlliances(rnd, players, allianceCount);
    std::vector<QByteArray> alliances;
    alliances.reserve(size_t(allianceCount));
    QSet<QByteArray> allianceNames;
    while (int(alliances.size()) < allianceCount) {
        QByteArray name = makeAllianceName(rnd);
        // Up to four redraws, then the alliance's index is appended, so the loop does not hang
        // when names run short.
        for (int attempt = 0; attempt < 4 && allianceNames.contains(name); ++attempt)
            name = makeAllianceName(rnd);
        if (allianceNames.contains(name))
            name += QByteArray::number(qint64(alliances.size()));
        allianceNames.insert(name);
        // Stored with its brackets, ready for the row, while the set above holds the bare name for
        // comparison.
        alliances.push_back('[' + name + ']');
    }

    CellAllocator cells(players);
    // Names are unique but for a few players in a thousand who share one.
    QSet<QByteArray> playerNames;
    playerNames.reserve(players);
    std::vector<QByteArray> someNames;
    const char *eol = options.crlf ? "\r\n" : "\n";
    for (int i = 0; i < players; ++i) {
        out += QByteArray::number(i + 1);
        out += ';';
        QByteArray name;
        // 1% of 30% is about 3 players in 1000. The first player has no earlier name to share, and
        // the second draw is made only when the first succeeds.
        if (!someNames.empty() && rnd.chance(1) && rnd.chance(30)) {
            name = someNames[rnd.below(quint32(someNames.size()))];
        } else {
            name = makePlayerName(rnd);
            for (int attempt = 0; attempt < 4 && playerNames.contains(name); ++attempt)
                name = makePlayerName(rnd);
            if (playerNames.contains(name))
                name += QByteArray::number(i);
            playerNames.insert(name);
            // Shared names come from the first 1000 distinct ones, which bounds the memory for
            // large maps.
            if (someNames.size() < 1000)
                someNames.push_back(name);
        }
        out += name;
        out += ';';

        static const int cellWeights[] = {30, 30, 25, 15};
        // Picks as makeRating does: r = 65 loses 30 twice, and the remaining 5 is below 25, so the
        // player gets 3 cells.
        quint32 r = rnd.below(100);
        int cellCount = 1;
        for (int w : cellWeights) {
            if (r < quint32(w))
                break;
            r -= quint32(w);
            ++cellCount;
        }
        // Both lists grow in step, one entry per cell in the same order. They are collected apart
        // because the row has all infos before the addresses.
        QByteArray addresses;
        QByteArray infos;
        for (int c = 0; c < cellCount; ++c) {
            // The first cell is on the player's home land (the race), rarely on land 4.
            int land = c == 0 ? (rnd.chance(1) ? 4 : int(rnd.between(1, 3))) : int(rnd.between(1, 4));
            if (c > 0) {
                addresses += ',';
                infos += ',';
            }
            addresses += cells.take(rnd, land);
            infos += QByteArray::number(rnd.between(1, 20));
        }
        out += infos;
        out += ';';
        out += addresses;
        out += ';';
        // Without an alliance the field stays empty, but its semicolon is still written, so later
        // fields keep their places.
        const int alliance = allianceOf[size_t(i)];
        if (alliance >= 0)
            out += alliances[size_t(alliance)];
        out += ';';
        out += QByteArray::number(rnd.between(1, 60));
        out += ';';
        // Kept in a variable because the combat rating is derived from it.
        const qint64 rating = makeRating(rnd);
        out += QByteArray::number(rating);
        out += ';';
        appendCombatRating(out, rnd, rating);
        out += eol;
    }
    return out;
}
