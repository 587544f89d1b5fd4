#pragma once

#include "cli/command.h"
#include "model/filterrecord.h"

#include <QString>
#include <QStringList>

#include <optional>

class CKestrixDoc;
class CKestrixView;

// The view options shared by the commands that build a list (see
// kViewOptionGroup). They build one filter record: the built-in default or
// the named preset, then each given option overrides its field.
struct ViewOptions
{
    std::optional<QString> preset; // the first stored preset of that name
    std::optional<qint32> mode, sort, race, group, hideEmpty, expand;
    std::optional<QString> sortName; // "rating", "-name", …: resolved against the mode
    std::optional<QString> text;
    std::optional<qint32> complexFrom, complexTo, ratingFrom, ratingTo, combatFrom, combatTo;

    // The record these options give on top of `base`.
    CQVMFilter Apply(CQVMFilter base) const;
    // The first of `options` ("--sort", …) that was given; empty if none.
    QString FirstGiven(const QStringList &options) const;
};

// The view options, as the commands that take them describe them.
extern const CliOptionGroup kViewOptionGroup;

// The view options given on the command line, in their order. False on a
// bad value; `error` then says which option and why (exit status 2).
bool ParseViewOptions(const CliArgs &args, ViewOptions &out, QString *error);

// Loads SOURCE into `doc`: a name ending in ".csv" (any case) is imported
// into a new document, anything else is opened as a document file.
// False (and `error` set) when it cannot be read (exit status 1).
bool LoadViewSource(CKestrixDoc &doc, const QString &source, QString *error);

// A recorded map in place of a file ("@2026-12-15", "@SNAPSHOT"): the
// program that holds the history (kestrix-cli-extra) sets the loader; the
// others hand such a command to it.
using HistorySourceLoader = bool (*)(CKestrixDoc &doc, const QString &which, QString *error);
void SetHistorySourceLoader(HistorySourceLoader loader);
HistorySourceLoader HistorySource();
inline bool IsHistorySource(const QString &source) { return source.startsWith(u'@') && source.size() > 1; }

// Puts the options into the view as applying a preset does, and rebuilds the
// list unless `buildList` is false (diff and map filter on their own).
// False when --preset names no stored preset (exit status 1).
bool ApplyViewOptions(CKestrixView &view, const ViewOptions &options, QString *error, bool buildList = true);
