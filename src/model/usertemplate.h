#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The chart and player-page addresses are templates with a "<user>" mark
// for the player's name. Every writer fills them through these two, so the
// mark and the name's encoding are decided here.

// The template with every mark replaced by the name, percent-encoded: only
// unreserved characters and %XX, so a name cannot add a delimiter that
// would start another host, path or query part. For fetching and opening.
QString FillUserTemplate(const QString &urlTemplate, QStringView player);

// The template's text between the marks, for writers that put the name in
// themselves, in their own escaping (the reports write it as the list
// shows it).
QStringList UserTemplatePieces(const QString &urlTemplate);
