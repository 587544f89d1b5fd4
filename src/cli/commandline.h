#pragma once

#include "cli/command.h"

#include <QString>

#include <vector>

// What is made from the commands' descriptions (see command.h).

// `kestrix-cli help COMMAND` and `COMMAND --help`: the usage line, what the
// command does, every option with its values, and an example.
QString CommandHelp(const CliSpec &spec);

// The manual page kestrix-cli(1), in roff.
QString ManPage(const std::vector<const CliSpec *> &specs, const QString &version);

// The bash completion script: each command offers only the options it takes.
QString BashCompletion(const std::vector<const CliSpec *> &specs);

// For the test that walks every command: per command its name, options and
// examples, one item a line ("command list", "option --format", "example ...",
// "not-runnable REASON").
QString CommandList(const std::vector<const CliSpec *> &specs);
