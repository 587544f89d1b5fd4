#pragma once

#include <QByteArray>
#include <QString>

class CKestrixDoc;
struct LoadProgress;

// The .kxd document file: version 5 is written, versions 1 to 5 are read.

constexpr int kDocFileVersion = 5;

// Serialized version-5 bytes of the document.
QByteArray SerializeDocument(const CKestrixDoc &doc);

// Parses bytes into `doc`. On failure returns false, sets *message to the
// program's message and leaves `doc` exactly as it was before the call.
// The path and the modified flag are the caller's business.
bool DeserializeDocument(CKestrixDoc &doc, const QByteArray &bytes, QString *message);

// Filter presets one document may hold: real ones keep a few dozen, and a
// file that claims more is refused before any is read.
constexpr qint32 kMaxPresets = 10'000;

// How much of a document file is read at a time.
constexpr qsizetype kDocumentBlockBytes = 8 << 20;

// Opens the file: on success `doc` holds it, path set, not modified. On any
// failure (file error or bad content) `doc` is unchanged and *message says why.
// `progress`, when given, follows the bytes read and may stop the read
// (LoadCancelledText()).
bool OpenDocumentFile(CKestrixDoc &doc, const QString &path, QString *message,
                      qsizetype blockBytes = kDocumentBlockBytes, LoadProgress *progress = nullptr);

// Saves atomically: a failed save leaves any old file intact. On success the
// path is set and the modified flag cleared.
bool SaveDocumentFile(CKestrixDoc &doc, const QString &path, QString *message);

// What a file to be opened holds, judged by its first bytes rather than by
// its name: a document (whatever its version), a map export (text), or
// something else, then named in *otherKind ("PNG-картинка"). A name ending
// in .csv is a map export (its import refuses what is not text); a file that
// is not a plain file is judged by its name alone.
enum class OpenedFileKind { Document, MapExport, Other };
OpenedFileKind KindOfFileToOpen(const QString &path, QString *otherKind);
// "PATH: это не карта и не документ Kestrix: KIND"
QString NeitherMapNorDocumentMessage(const QString &path, const QString &kind);

// The messages a failed open shows.
QString DocFileVersionMessage(int fileVersion);   // "Ошибка загрузки файла: ..."
QString DocFileFormatMessage();                   // "Unexpected file format."
QString DocFileOpenFailedMessage();               // "Failed to open document."
QString TooManyPresetsMessage();                  // "В документе больше ... предустановок: ..."
