#pragma once

#include <QString>

// What `kestrix-cli help COMMAND` and `COMMAND --help` print: the usage
// line, what the command does, every option with its values, and an example.
// Empty for a command that has no help text.
QString CommandHelp(const QString &name, const QString &usage);
