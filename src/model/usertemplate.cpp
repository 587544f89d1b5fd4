/*
 * Fills or splits an address template at its user mark; a template without the mark comes back
 * unchanged, or as a single piece.
 */
#include "model/usertemplate.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

const QString kUserMark = u"<user>"_s;

} // namespace

QString FillUserTemplate(const QString &urlTemplate, QStringView player)
{
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(player.toString()));
    QString url = urlTemplate;
    url.replace(kUserMark, encoded);
    return url;
}

QStringList UserTemplatePieces(const QString &urlTemplate) { return urlTemplate.split(kUserMark); }
