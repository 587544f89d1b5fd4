#pragma once

#include <QString>

// Where a helper program of ours is: beside the running program (a build
// folder, a portable copy), in the package's private folder
// (../libexec/kestrix, so that helpers stay off the user's PATH), or on
// PATH. The path beside the program when none is found, so that the error
// names a place.
QString HelperProgramPath(const QString &name);
