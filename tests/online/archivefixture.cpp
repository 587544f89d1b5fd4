/*
 * Has libarchive pass its output to a callback that appends it to a byte array. MakeArchive picks
 * format and filter, opens the writer, then writes a header and any data per entry; closing
 * flushes what is still buffered. GzipWithName patches a stream made that way.
 */
#include "archivefixture.h"

#include <archive.h>
#include <archive_entry.h>

namespace {

// Returning the full length tells libarchive that the whole block was taken.
la_ssize_t WriteToBytes(struct archive *, void *client, const void *buffer, size_t length)
{
    static_cast<QByteArray *>(client)->append(static_cast<const char *>(buffer), qsizetype(length));
    return la_ssize_t(length);
}

} // namespace

QByteArray MakeArchive(ArchiveKind kind, const QList<ArchiveEntry> &entries)
{
    QByteArray out;
    struct archive *a = archive_write_new();
    switch (kind) {
    case ArchiveKind::Zip: archive_write_set_format_zip(a); break;
    case ArchiveKind::SevenZip: archive_write_set_format_7zip(a); break;
    case ArchiveKind::TarGz:
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_gzip(a);
        break;
    case ArchiveKind::TarBz2:
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_bzip2(a);
        break;
    case ArchiveKind::TarXz:
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_xz(a);
        break;
    // The raw format stores no names and takes a single regular file, so the single-stream kinds
    // need exactly one entry.
    case ArchiveKind::Gzip:
        archive_write_set_format_raw(a);
        archive_write_add_filter_gzip(a);
        break;
    case ArchiveKind::Bzip2:
        archive_write_set_format_raw(a);
        archive_write_add_filter_bzip2(a);
        break;
    case ArchiveKind::Xz:
        archive_write_set_format_raw(a);
        archive_write_add_filter_xz(a);
        break;
    }
    // A last block size of 1 keeps the output from being padded with zeros to a full block.
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(a, &out, nullptr, WriteToBytes, nullptr);
    for (const ArchiveEntry &e : entries) {
        struct archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.constData());
        if (!e.symlink.isEmpty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.symlink.constData());
            archive_entry_set_size(entry, 0);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, e.data.size());
        }
        archive_entry_set_perm(entry, 0644);
        archive_write_header(a, entry);
        // The data must match the size declared in the header, so a symlink, declared as 0, writes
        // none even if its data is set.
        if (e.symlink.isEmpty() && !e.data.isEmpty())
            archive_write_data(a, e.data.constData(), size_t(e.data.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

QByteArray GzipWithName(const QByteArray &data, const QByteArray &storedName)
{
    QByteArray gz = MakeArchive(ArchiveKind::Gzip, {{"data", data, {}}});
    // Header: ID1 ID2 CM FLG MTIME(4) XFL OS; set FNAME and insert the name.
    gz[3] = char(gz[3] | 0x08);
    // The name follows the fixed 10-byte header and ends in a zero byte: "a.txt" fills offsets 10
    // to 15. The trailer covers only the uncompressed data, so it stays valid.
    gz.insert(10, storedName + '\0');
    return gz;
}
