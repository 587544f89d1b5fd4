#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

// The arguments of the commands that read one document and write one:
// "IN [-o OUT]". On a usage error returns false with `error` set.
bool ParseInputAndOutput(const QStringList &args, QString &input, QString &output, QString &error);

// Takes every "-o FILE" out of `args`; the last one counts. False with
// `error` when one has no value.
bool TakeOutputOption(QStringList &args, QString &output, QString &error);

// Runs `write` on the file `output` names, written whole or not at all, or
// on standard output when `output` is empty. `write` returns whether the
// device took every byte; when not, or when the file cannot be finished,
// "kestrix-cli COMMAND: cannot write ..." goes to `err` and the result is
// CliFailed (no file is left).
int WriteCommandOutput(const char *command, const QString &output, QTextStream &out, QTextStream &err,
                       const std::function<bool(QIODevice &device)> &write);
