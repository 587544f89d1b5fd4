/*
 * Unpacks a downloaded archive with libarchive into one flat folder, then finds the CSV among the
 * results. ExtractArchive reads gzip input twice: VerifyGzip inflates it and discards the output,
 * then libarchive opens the file afresh. For each header, entryTarget chooses a path or skips the
 * entry, and unpackEntry writes the data. One buffer and one UnpackCount serve all entries, so the
 * byte limit covers the archive as a whole. Files finished before a later failure or cancel stay
 * in the folder, and the caller has to clear them.
 */
#include "online/extract.h"

#include "model/ansi.h"
#include "online/progress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kBlock = 64 * 1024;
// Also the spacing of the cancel checks: an archive that unpacks to less than 1 MiB finishes
// without polling Cancelled().
constexpr qint64 kProgressEvery = qint64(1) << 20;

// Lets ExtractArchive return from any point without leaking the reader; archive_read_free closes
// the archive as well.
struct ArchiveFree
{
    void operator()(struct archive *a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<struct archive, ArchiveFree>;

// UTF-8 when the bytes are valid UTF-8, else the game's code page.
QString DecodeName(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy result and converting it to QString does the work, so hasError()
    // means something only after this line.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return FromAnsi(bytes);
}

// The last component of an entry path, either separator; empty when unusable.
QString BaseName(const QString &path)
{
    // Without a separator both searches give -1 and mid(0) keeps the whole name. For "a/b\c.csv"
    // the cuts are 1 and 3, so mid(4) gives "c.csv"; a path ending in a separator gives an empty
    // name.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    QString name = path.mid(cut + 1);
    if (name == u"."_s || name == u".."_s)
        return QString();
    return name;
}

QString EntryName(struct archive_entry *entry)
{
    // libarchive returns null here when the stored name cannot be converted to UTF-8; the raw
    // bytes are then decoded by DecodeName.
    if (const char *utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char *raw = archive_entry_pathname(entry))
        return DecodeName(QByteArray(raw));
    return QString();
}

// The name "7z e" gives a lone compressed stream: the name stored in a gzip
// header, else the archive's name without its extension.
QString StreamName(const QString &archivePath, bool gzip)
{
    if (gzip) {
        QFile file(archivePath);
        if (file.open(QIODevice::ReadOnly)) {
            // The stored name comes from the archive and may hold a path, so it is cut to its last
            // component like an entry path.
            const QString stored = BaseName(GzipStoredName(file.read(64 * 1024)));
            if (!stored.isEmpty())
                return stored;
        }
    }
    const QFileInfo info(archivePath);
    // "map.csv.gz" gives "map.csv". A plain "map" would give its own name, which entryTarget skips
    // as the archive itself, so it becomes "map.out"; ".gz" has an empty base and becomes
    // ".gz.out".
    QString name = info.completeBaseName();
    if (name.isEmpty() || name == info.fileName())
        name = info.fileName() + u".out"_s;
    return name;
}

// libarchive does not check the gzip trailer, so a damaged stream would
// unpack "successfully". One pass with zlib checks the CRC and length of
// every member, stopping at the unpacked limit.
bool VerifyGzip(const QString &path, qint64 maxUnpacked, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    // Input that is not gzip passes unchecked. peek() leaves the position at 0, so the loop below
    // still reads the header.
    if (file.peek(2) != QByteArray("\x1f\x8b", 2))
        return true;
    // Zeroed fields select zlib's default allocators, and avail_in of 0 makes the loop start with
    // a read.
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer, which is what
    // brings the CRC and length check.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        *why = u"out of memory"_s;
        return false;
    }
    std::unique_ptr<unsigned char[]> out(new unsigned char[kBlock]);
    // Declared outside the loop because z.next_in points into its data between rounds.
    QByteArray in;
    qint64 total = 0;
    int r = Z_OK;
    bool ok = true;
    for (;;) {
        if (z.avail_in == 0) {
            in = file.read(kBlock);
            if (in.isEmpty())
                break;
            z.next_in = reinterpret_cast<Bytef *>(in.data());
            z.avail_in = uInt(in.size());
        }
        // The output is overwritten each round; its size alone matters here.
        z.next_out = out.get();
        z.avail_out = uInt(kBlock);
        r = inflate(&z, Z_NO_FLUSH);
        total += kBlock - z.avail_out;
        if (total > maxUnpacked) {
            *why = u"the archive unpacks to more than %1 bytes"_s.arg(maxUnpacked);
            ok = false;
            break;
        }
        if (r == Z_STREAM_END) {
            // Another member may follow; anything else after the end is ignored, as gzip does.
            if (z.avail_in == 0) {
                in = file.read(kBlock);
                z.next_in = reinterpret_cast<Bytef *>(in.data());
                z.avail_in = uInt(in.size());
            }
            if (z.avail_in < 2 || z.next_in[0] != 0x1f || z.next_in[1] != 0x8b)
                break;
            // Clears the decoder for the next member but keeps the unread input; total runs on, so
            // the limit spans all members.
            inflateReset(&z);
            r = Z_OK;
        } else if (r != Z_OK) {
            *why = u"damaged gzip data: %1"_s.arg(QString::fromLatin1(z.msg ? z.msg : "error"));
            ok = false;
            break;
        }
    }
    // Input ran out before the last member's trailer. Testing ok first keeps the message already
    // set by an earlier failure.
    if (ok && r != Z_STREAM_END) {
        *why = u"the gzip data ends too early"_s;
        ok = false;
    }
    inflateEnd(&z);
    return ok;
}

// Has to run before the archive is opened, since libarchive picks filters and format from those
// registered by then.
void Configure(struct archive *a)
{
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_zip(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_gnutar(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    // Bids last: whatever no archive format takes becomes one file.
    archive_read_support_format_raw(a);
}

} // namespace

QString GzipStoredName(const QByteArray &head)
{
    const auto *p = reinterpret_cast<const unsigned char *>(head.constData());
    const qsizetype size = head.size();
    // The fixed header is 10 bytes: two magic bytes, the method (8 is deflate), then the flags at
    // offset 3.
    if (size < 10 || p[0] != 0x1f || p[1] != 0x8b || p[2] != 8)
        return QString();
    const unsigned char flags = p[3];
    constexpr unsigned char kExtra = 0x04, kName = 0x08;
    qsizetype pos = 10;
    if (flags & kExtra) {
        if (pos + 2 > size)
            return QString();
        // The extra field starts with its length, low byte first: bytes 5 and 1 mean 5 + 256 =
        // 261, so pos moves from 10 to 273. A length past the end of head is caught by the next
        // check.
        pos += 2 + (qsizetype(p[pos]) | (qsizetype(p[pos + 1]) << 8));
    }
    if (!(flags & kName) || pos >= size)
        return QString();
    // A name whose closing zero lies beyond head is dropped rather than used cut short.
    const qsizetype end = head.indexOf('\0', pos);
    if (end < 0)
        return QString();
    return DecodeName(head.mid(pos, end - pos));
}

namespace {

// Where an entry is unpacked to, or empty when it is skipped: no plain file,
// no usable name, or the archive being read (never overwritten).
QString entryTarget(struct archive *a, struct archive_entry *entry, const QString &archivePath,
                    const QString &folder, const QString &archiveAbs)
{
    // A hard link can carry the regular file type, so links are tested for separately.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr
        || archive_entry_symlink(entry) != nullptr)
        return QString();
    QString name;
    // The format is known once a header has been read. A raw stream has no entry path of its own,
    // so its name comes from the archive.
    if (archive_format(a) == ARCHIVE_FORMAT_RAW)
        name = StreamName(archivePath, archive_filter_code(a, 0) == ARCHIVE_FILTER_GZIP);
    else
        name = BaseName(EntryName(entry));
    if (name.isEmpty())
        return QString();
    const QString target = folder + name;
    // The update unpacks into the folder that holds the archive, and opening this target would
    // truncate the file being read.
    if (QFileInfo(target).absoluteFilePath() == archiveAbs)
        return QString();
    return target;
}

// The bytes unpacked so far, for the limit and the progress.
struct UnpackCount
{
    qint64 total = 0;
    qint64 nextReport = kProgressEvery;
};

// Writes the data of the current entry into `target`. A file that fails or
// is cancelled half-way is removed again; `why` tells a failure.
ExtractStatus unpackEntry(struct archive *a, const QString &target, char *buffer, UnpackCount &count,
                          IDownloadProgress *progress, const OnlineLimits &limits, QString &why)
{
    QFile out(target);
    // Entries sharing a base name, such as "a/x.csv" and "b/x.csv", land on one file, and the
    // later one replaces the earlier.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        why = u"%1: %2"_s.arg(target, out.errorString());
        return ExtractStatus::Failed;
    }
    auto abandon = [&out](ExtractStatus status) {
        out.close();
        out.remove();
        return status;
    };
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer, kBlock);
        if (n == 0)
            break;
        if (n < 0) {
            why = QString::fromUtf8(archive_error_string(a));
            return abandon(ExtractStatus::Failed);
        }
        count.total += n;
        // Checked before the write, so the block that crosses the limit never reaches the file.
        if (count.total > limits.maxUnpackedBytes) {
            why = u"the archive unpacks to more than %1 bytes"_s.arg(limits.maxUnpackedBytes);
            return abandon(ExtractStatus::Failed);
        }
        if (out.write(buffer, n) != n) {
            why = out.errorString();
            return abandon(ExtractStatus::Failed);
        }
        if (progress && count.total >= count.nextReport) {
            // Counted from the current total, not in fixed steps: a report at 1,065,536 bytes puts
            // the next at 2,114,112.
            count.nextReport = count.total + kProgressEvery;
            progress->Progress(count.total, -1);
            if (progress->Cancelled())
                return abandon(ExtractStatus::Cancelled);
        }
    }
    // QFile buffers writes, so a full disk may first show here; close() returns no result.
    if (!out.flush()) {
        why = out.errorString();
        return abandon(ExtractStatus::Failed);
    }
    out.close();
    return ExtractStatus::Done;
}

} // namespace

ExtractStatus ExtractArchive(const QString &archivePath, const QString &folderIn, IDownloadProgress *progress,
                             const OnlineLimits &limits, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return ExtractStatus::Failed;
    };

    QString folder = folderIn;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    const QString archiveAbs = QFileInfo(archivePath).absoluteFilePath();
    // Nothing to unpack, as with any other download that is no archive.
    if (QFileInfo(archivePath).size() == 0 && QFileInfo(archivePath).isFile())
        return ExtractStatus::Done;
    {
        QString why;
        // Done before any output is opened, so a damaged gzip file leaves nothing behind.
        if (!VerifyGzip(archivePath, limits.maxUnpackedBytes, &why))
            return fail(why);
    }

    ArchivePtr a(archive_read_new());
    if (!a)
        return fail(u"out of memory"_s);
    Configure(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(archivePath).constData(), kBlock) != ARCHIVE_OK)
        return fail(QString::fromUtf8(archive_error_string(a.get())));

    if (progress)
        progress->StageChanged(IDownloadProgress::Stage::Unpack);

    std::unique_ptr<char[]> buffer(new char[kBlock]);
    UnpackCount count;
    int entries = 0;
    for (;;) {
        struct archive_entry *entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        // A warning still comes with a usable entry; the codes below ARCHIVE_WARN end the run.
        if (r < ARCHIVE_WARN)
            return fail(QString::fromUtf8(archive_error_string(a.get())));
        // Skipped entries count too: with a limit of 10000, the 10001st header fails.
        if (++entries > limits.maxEntries)
            return fail(u"more than %1 entries"_s.arg(limits.maxEntries));
        const QString target = entryTarget(a.get(), entry, archivePath, folder, archiveAbs);
        // The data of a skipped entry needs no reading, as the next header call passes over it.
        if (target.isEmpty())
            continue;
        QString why;
        const ExtractStatus status = unpackEntry(a.get(), target, buffer.get(), count, progress, limits, why);
        if (status == ExtractStatus::Failed)
            return fail(why);
        if (status == ExtractStatus::Cancelled)
            return status;
    }
    return ExtractStatus::Done;
}

QString FindFirstCsv(const QString &folder)
{
    const QDir dir(folder);
    // Names compare case-sensitively, so "B.csv" comes before "a.csv". Hidden is needed for names
    // that start with a dot.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : files) {
        if (info.isFile() && !info.isSymLink() && info.fileName().endsWith(u".csv"_s, Qt::CaseInsensitive))
            return info.absoluteFilePath();
    }
    return QString();
}
