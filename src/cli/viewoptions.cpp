/*
 * Turns the view options of a command line into a filter and applies it to a view.
 * ParseViewOptions checks each value and stores it in an optional member, so that Apply can tell
 * what was given and overlay just that on a stored preset or the default filter. Numeric options
 * run through one table, which parsing and FirstGiven both read. A sort given by name stays a word
 * until Apply, since its code depends on the final mode. The code also loads a map from CSV or a
 * document file and holds the loader for recorded maps.
 */
#include "cli/viewoptions.h"

#include "document/docfile.h"
#include "document/document.h"
#include "document/groups.h"
#include "list/view.h"

#include <algorithm>
#include <climits>

using namespace Qt::StringLiterals;

namespace {

// Ties an option's name to the member it fills and the range it accepts. The bounds are 64 bits
// wide so that a number too big for the 32-bit member can be compared before it is narrowed.
struct IntOption
{
    QLatin1StringView name;
    std::optional<qint32> ViewOptions::*field;
    qint64 min, max;
};

// An integer option needs a row here besides its CliOption below; without one ParseViewOptions
// skips it as belonging to the command.
const IntOption kIntOptions[] = {
    {"--mode"_L1, &ViewOptions::mode, 0, 5},
    {"--sort"_L1, &ViewOptions::sort, 0, LastSortCode()},
    {"--race"_L1, &ViewOptions::race, 0, 3},
    {"--group"_L1, &ViewOptions::group, 0, 14},
    {"--hide-empty"_L1, &ViewOptions::hideEmpty, 0, 1},
    {"--expand"_L1, &ViewOptions::expand, 0, 1},
    {"--complex-from"_L1, &ViewOptions::complexFrom, INT_MIN, INT_MAX},
    {"--complex-to"_L1, &ViewOptions::complexTo, INT_MIN, INT_MAX},
    {"--rating-from"_L1, &ViewOptions::ratingFrom, INT_MIN, INT_MAX},
    {"--rating-to"_L1, &ViewOptions::ratingTo, INT_MIN, INT_MAX},
    {"--combat-from"_L1, &ViewOptions::combatFrom, INT_MIN, INT_MAX},
    {"--combat-to"_L1, &ViewOptions::combatTo, INT_MIN, INT_MAX},
};

// A name in place of a number: the mode, race and group as the window's
// selectors show them (any case), or a plain English word. -1: no such name.
int namedValue(QLatin1StringView option, const QString &value)
{
    const QString v = value.toLower();
    if (option == "--mode"_L1) {
        // The position in the list is the mode number, so "land1" is 2 and "land4" is 5; the order
        // must not change.
        const QStringList words = {u"players"_s, u"alliances"_s, u"land1"_s, u"land2"_s, u"land3"_s, u"land4"_s};
        if (words.contains(v))
            return int(words.indexOf(v));
        if (v == u"игроки"_s)
            return 0;
        if (v == u"альянсы"_s)
            return 1;
        // Lands count from 1 but their modes start at 2, after players and alliances.
        for (int land = 1; land <= 4; ++land)
            if (v == LandName(land).toLower())
                return land + 1;
    } else if (option == "--race"_L1) {
        if (v == u"all"_s)
            return 0;
        for (int race = 0; race <= 3; ++race)
            if (v == RaceName(race).toLower())
                return race;
    } else if (option == "--group"_L1) {
        if (v == u"all"_s || v == u"все"_s)
            return 0;
        // Starts at 1, as 0 stands for all groups.
        for (int group = 1; group <= kGroupCount; ++group)
            if (v == GroupName(group).toLower())
                return group;
    }
    // Also the answer for options that take no names, such as --rating-from; the caller then tries
    // the value as a number and reports it.
    return -1;
}

// A column name with the direction as the list shows it: "rating" smallest
// first, "-rating" largest first. The count column is "cells" for players
// and "members" for alliances; either word sorts by it in both lists.
std::optional<SortOrder> sortByName(const QString &value, bool alliances)
{
    // A leading '+' is accepted too and means the same as no sign.
    const bool descending = value.startsWith(u'-');
    const QString word = (descending || value.startsWith(u'+') ? value.mid(1) : value).toLower();
    // A column's key; "count" names the count column of either list.
    const std::optional<SortKey> key = word == u"count"_s ? SortKeyNamed(u"cells") : SortKeyNamed(word);
    if (!key)
        return std::nullopt;
    // The last value is true when the direction asked for is against the column's usual one. For a
    // column that usually ascends, a leading '-' gives true and no sign gives false; for one that
    // usually descends it is the other way round.
    return SortOrder{true, *key, SortOrder::UsuallyAscending(*key, !alliances) == descending};
}

} // namespace

namespace {
const CliOption kPreset{"--preset", "NAME", "start from the stored preset of that name"};
// The numbers and words in these descriptions are only text for the user. What is accepted is
// decided by kIntOptions and namedValue, so a changed range has to be changed in both places.
const CliOption kMode{"--mode", "MODE", "players, alliances, land1..land4 (or the land's name), or 0..5",
                      "players alliances land1 land2 land3 land4 0 1 2 3 4 5"};
const CliOption kSort{"--sort", "[-]COLUMN",
                      "name, cells (players) / members (alliances), rating, combat;\n"
                      "a leading \"-\" sorts largest first: \"-rating\" is the default;\n"
                      "or a stored code 0..7",
                      "name -name cells -cells members -members rating -rating combat -combat"};
const CliOption kRace{"--race", "RACE", "all, or a race by name, or 0..3", "all 0 1 2 3"};
const CliOption kGroup{"--group", "GROUP", "all, or a colour group by name, or 0..14",
                       "all 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14"};
const CliOption kHideEmpty{"--hide-empty", "0|1", "hide empty rows (on unless 0 follows)", "0 1",
                           OptionValue::OptionalBit};
const CliOption kExpand{"--expand", "0|1", "one row per cell in a land mode (on unless 0 follows)", "0 1",
                        OptionValue::OptionalBit};
const CliOption kText{"--text", "TEXT",
                      "the text filter: a list of [Alliance] and {Player} tokens,\n"
                      "or a fragment of a name",
                      "", OptionValue::Required, true};
const CliOption kComplexFrom{"--complex-from", "N", "complexes of a land mode from N (0 or less: no bound)"};
const CliOption kComplexTo{"--complex-to", "N", "complexes of a land mode up to N (0 or less: no bound)"};
const CliOption kRatingFrom{"--rating-from", "N", "rating in thousands from N (0 or less: no bound)"};
const CliOption kRatingTo{"--rating-to", "N", "rating in thousands up to N (0 or less: no bound)"};
const CliOption kCombatFrom{"--combat-from", "N", "combat rating from N (0 or less: no bound)"};
const CliOption kCombatTo{"--combat-to", "N", "combat rating up to N (0 or less: no bound)"};
const CliOption *const kViewOptions[] = {&kPreset,      &kMode,       &kSort,        &kRace,
                                         &kGroup,       &kHideEmpty,  &kExpand,      &kText,
                                         &kComplexFrom, &kComplexTo,  &kRatingFrom,  &kRatingTo,
                                         &kCombatFrom,  &kCombatTo};
} // namespace

const CliOptionGroup kViewOptionGroup{"View options", kViewOptions};

// The order of `options` decides which name is returned, not the order on the command line; the
// result is empty when none was given.
QString ViewOptions::FirstGiven(const QStringList &options) const
{
    for (const QString &name : options) {
        bool given = false;
        if (name == "--sort"_L1)
            given = sort || sortName;
        else if (name == "--text"_L1)
            given = text.has_value();
        else if (name == "--preset"_L1)
            given = preset.has_value();
        // --sort is left out because its row knows only the numeric form: after "--sort rating"
        // that member is empty, and the loop would undo the answer found above.
        for (const IntOption &o : kIntOptions)
            if (name == o.name && name != "--sort"_L1)
                given = (this->*(o.field)).has_value();
        if (given)
            return name;
    }
    return {};
}

// Works on its own copy of the filter; a field whose option was not given keeps the value from the
// preset or the default.
CQVMFilter ViewOptions::Apply(CQVMFilter base) const
{
    auto set = [](qint32 &field, const std::optional<qint32> &value) {
        if (value)
            field = *value;
    };
    set(base.m_nMode, mode);
    set(base.m_nSort, sort);
    // A named sort reads its direction from the list it sorts.
    if (sortName) {
        // The mode has to be in `base` by now, whether from --mode or from the preset, as a
        // column's usual direction may differ between players and alliances.
        const auto order = sortByName(*sortName, base.m_nMode == int(ViewMode::Alliances));
        if (order)
            base.m_nSort = order->Code();
    }
    set(base.m_nRace, race);
    set(base.m_nGroup, group);
    set(base.m_bHideEmpty, hideEmpty);
    set(base.m_bExpand, expand);
    // Tests whether the option was given, not whether it has content, so an empty --text clears a
    // preset's text filter.
    if (text)
        base.m_strText = *text;
    set(base.m_nComplexFrom, complexFrom);
    set(base.m_nComplexTo, complexTo);
    set(base.m_nRatingFrom, ratingFrom);
    set(base.m_nRatingTo, ratingTo);
    set(base.m_nCombatFrom, combatFrom);
    set(base.m_nCombatTo, combatTo);
    return base;
}

// `out` is not cleared first, and a failure leaves in it the options read before the bad one. When
// an option is repeated, the last one counts.
bool ParseViewOptions(const CliArgs &args, ViewOptions &out, QString *error)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    for (const CliArgs::Given &given : args.given) {
        const QLatin1StringView arg(given.option->name);
        const bool isText = arg == "--text"_L1;
        const bool isPreset = arg == "--preset"_L1;
        const IntOption *option = nullptr;
        for (const IntOption &o : kIntOptions)
            if (arg == o.name)
                option = &o;
        if (!isText && !isPreset && !option)
            continue; // the command's own
        const QString &value = given.value;
        bool isNumber = false;
        // Decides between number and name up front: "-1" is a number and fails the range check of
        // --sort, while "-rating" goes on as a column name.
        value.toLongLong(&isNumber, 10);
        if (!isNumber && arg == "--sort"_L1) {
            // Only checks that the column exists. The list is not known yet, so the `false` for
            // players has no effect on the stored result.
            if (!sortByName(value, false))
                return fail(u"option --sort: '%1' is no column (%2, with '-' for largest first)"_s.arg(
                    value, SortColumnKeys().join(u", "_s)));
            out.sortName = value;
            // A named and a numeric sort exclude each other. Each clears the other, otherwise
            // "--sort rating --sort 3" would still sort by name in Apply.
            out.sort.reset();
            continue;
        }
        if (!isNumber && option && namedValue(option->name, value) >= 0) {
            out.*(option->field) = namedValue(option->name, value);
            continue;
        }
        if (isText) {
            out.text = value;
        } else if (isPreset) {
            out.preset = value;
        } else {
            bool ok = false;
            const qint64 number = value.toLongLong(&ok, 10);
            // Words that namedValue did not know end here with `ok` false. A value such as
            // 3000000000 fits 64 bits and is refused by the range instead of wrapping in the cast
            // below.
            if (!ok || number < option->min || number > option->max)
                return fail(u"option %1: '%2' is not a name it knows or a whole number from %3 to %4"_s.arg(
                    arg, value, QString::number(option->min), QString::number(option->max)));
            out.*(option->field) = qint32(number);
            if (option->field == &ViewOptions::sort)
                out.sortName.reset();
        }
    }
    return true;
}

namespace {
// Null until SetHistorySourceLoader is called. main takes null to mean that this program cannot
// read recorded maps and passes such a diff to the helper.
HistorySourceLoader &historyLoader()
{
    static HistorySourceLoader loader = nullptr;
    return loader;
}
} // namespace

void SetHistorySourceLoader(HistorySourceLoader loader) { historyLoader() = loader; }
HistorySourceLoader HistorySource() { return historyLoader(); }

bool LoadViewSource(CKestrixDoc &doc, const QString &source, QString *error)
{
    if (source.endsWith(".csv"_L1, Qt::CaseInsensitive)) {
        // The CSV is read into a separate document, so a file that fails to load leaves the map in
        // `doc` as it was.
        CKestrixDoc fresh;
        fresh.m_strChartUrl = doc.m_strChartUrl;
        if (!fresh.LoadMapFromCsvFile(source, error))
            return false;
        doc.OnNewDocument();
        doc.m_map = std::move(fresh.m_map);
        doc.m_dtMapTime = fresh.m_dtMapTime;
        doc.SetModifiedFlag(true);
        return true;
    }
    return OpenDocumentFile(doc, source, error);
}

bool ApplyViewOptions(CKestrixView &view, const ViewOptions &options, QString *error, bool buildList)
{
    const auto &presets = view.GetDocument().m_map.m_vecPresets;
    CQVMFilter base;
    int index = 0;
    if (options.preset) {
        // Names must match exactly, case included; among presets of the same name the first is
        // taken.
        auto it = std::find_if(presets.begin(), presets.end(),
                               [&](const CQVMFilter &p) { return p.m_strName == *options.preset; });
        if (it == presets.end()) {
            if (error)
                *error = u"no preset named '%1'"_s.arg(*options.preset);
            // Nothing in the view has been touched yet, so an unknown preset leaves it as it was.
            return false;
        }
        base = *it;
        // Counts from 1, since 0 means no preset: the third preset gets 3.
        index = int(it - presets.begin()) + 1;
    }
    // An empty mode selector marks a view that has not had its first update. Later calls on the
    // same view skip this and only apply the new filter.
    if (view.Bar().mode.items.isEmpty()) {
        // The initial update without its own rebuild: the list is built once,
        // by the record below.
        view.SelectPreset(0);
        view.SetViewMode(0, false);
    }
    view.ApplyFilter(options.Apply(base), index, buildList);
    return true;
}
