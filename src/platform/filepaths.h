#pragma once

#include <QByteArray>

// Paths as the kernel sees them, for the code that writes files (Unix).

// The folder part of a path: "." for a bare name, "/" for a file at the root.
QByteArray FolderOf(const QByteArray &path);

// The file a chain of symbolic links ends at (it need not exist yet); false
// with errno set when a link cannot be read or the chain is too long.
bool FollowLinks(QByteArray path, QByteArray &target);
