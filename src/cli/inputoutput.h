#pragma once

#include "cli/command.h"

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

// The output options the table commands share.
inline constexpr CliOption kOutputFile{"-o", "FILE", "write FILE (whole or not at all) instead of the standard output",
                                       "<file>"};
inline constexpr CliOption kRawText{"--raw-text", "",
                                    "tsv or csv texts as they are, for scripts (by default a text\n"
                                    "that a spreadsheet would run as a formula, one starting\n"
                                    "with = + - @, gets a leading ')",
                                    "", OptionValue::None};

// The one input of a command that reads one document: false with `error`
// set when there is none or more than one.
bool OneInput(const CliArgs &args, QString &input, QString &error);

// Runs `write` on the file `output` names, written whole or not at all, or
// on standard output when `output` is empty. `write` returns whether the
// device took every byte; when not, or when the file cannot be finished,
// "kestrix-cli COMMAND: cannot write ..." goes to `err` and the result is
// CliFailed (no file is left).
int WriteCommandOutput(const char *command, const QString &output, QTextStream &out, QTextStream &err,
                       const std::function<bool(QIODevice &device)> &write);
