#include "cli/viewoptions.h"

#include "document/docfile.h"
#include "document/document.h"
#include "list/view.h"

#include <algorithm>
#include <climits>

using namespace Qt::StringLiterals;

namespace {

struct IntOption
{
    QLatin1StringView name;
    std::optional<qint32> ViewOptions::*field;
    qint64 min, max;
};

const IntOption kIntOptions[] = {
    {"--mode"_L1, &ViewOptions::mode, 0, 5},
    {"--sort"_L1, &ViewOptions::sort, 0, 7},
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

} // namespace

CQVMFilter ViewOptions::Apply(CQVMFilter base) const
{
    auto set = [](qint32 &field, const std::optional<qint32> &value) {
        if (value)
            field = *value;
    };
    set(base.m_nMode, mode);
    set(base.m_nSort, sort);
    set(base.m_nRace, race);
    set(base.m_nGroup, group);
    set(base.m_bHideEmpty, hideEmpty);
    set(base.m_bExpand, expand);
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

bool ParseViewOptions(QStringList &args, ViewOptions &out, QString *error)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        const bool isText = arg == "--text"_L1;
        const bool isPreset = arg == "--preset"_L1;
        const IntOption *option = nullptr;
        for (const IntOption &o : kIntOptions)
            if (arg == o.name)
                option = &o;
        if (!isText && !isPreset && !option) {
            rest.append(arg);
            continue;
        }
        if (i + 1 >= args.size())
            return fail(u"option %1 needs a value"_s.arg(arg));
        const QString &value = args[++i];
        if (isText) {
            out.text = value;
        } else if (isPreset) {
            out.preset = value;
        } else {
            bool ok = false;
            const qint64 number = value.toLongLong(&ok, 10);
            if (!ok || number < option->min || number > option->max)
                return fail(u"option %1: '%2' is not a whole number from %3 to %4"_s.arg(
                    arg, value, QString::number(option->min), QString::number(option->max)));
            out.*(option->field) = qint32(number);
        }
    }
    args = rest;
    return true;
}

bool LoadViewSource(CKestrixDoc &doc, const QString &source, QString *error)
{
    if (source.endsWith(".csv"_L1, Qt::CaseInsensitive)) {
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

bool ApplyViewOptions(CKestrixView &view, const ViewOptions &options, QString *error)
{
    const auto &presets = view.GetDocument().m_map.m_vecPresets;
    CQVMFilter base;
    int index = 0;
    if (options.preset) {
        auto it = std::find_if(presets.begin(), presets.end(),
                               [&](const CQVMFilter &p) { return p.m_strName == *options.preset; });
        if (it == presets.end()) {
            if (error)
                *error = u"no preset named '%1'"_s.arg(*options.preset);
            return false;
        }
        base = *it;
        index = int(it - presets.begin()) + 1;
    }
    if (view.Bar().mode.items.isEmpty()) {
        // The initial update without its own rebuild: the list is built once,
        // by the record below.
        view.SelectPreset(0);
        view.SetViewMode(0, false);
    }
    view.ApplyFilter(options.Apply(base), index);
    return true;
}
