#pragma once

#include <QString>
#include <QStringList>

// The arguments of the commands that read one document and write one:
// "IN [-o OUT]". On a usage error returns false with `error` set.
bool ParseInputAndOutput(const QStringList &args, QString &input, QString &output, QString &error);
