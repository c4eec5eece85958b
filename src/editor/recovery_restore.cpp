// The recovery journal's reading side: the records earlier runs left, and
// the work read back from one.
#include "editor/recovery.h"

#include "editor/recovery_internal.h"
#include "resources/json_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <map>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace korvane::recovery {

using namespace detail;

namespace {

// The record of a session's folder, with the document's blob where the
// record says; throws RecordError for anything that cannot be used.
Record read_record(const QString& session_folder) {
    // Used by scan() and again by restore(), as the folder may have changed between the two.
    // lstat() does not follow links, so a symbolic link under the record's name is refused.
    const QString path = QDir(session_folder).filePath(QLatin1String(RECORD_NAME));
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        throw RecordError("recovery record: not a regular file");
    // Refused from its size alone, never read whole.
    if (st.st_size > MAX_RECORD_BYTES)
        throw RecordError("recovery record: larger than a record can be");
    const std::optional<QByteArray> text = json_file::read_regular_file(path, MAX_RECORD_BYTES);
    if (!text)
        throw RecordError("recovery record: cannot be read");
    Record record = record_from_text(*text);
    if (record.document) {
        const QString blob = blob_path(session_folder, record.document->digest);
        struct stat b {};
        // The order matters: b is filled by the lstat() call and read only after that succeeded.
        // Just the kind and size are compared here, which spares scan() from reading whole
        // documents; the digest is checked by read_blob() when the work is restored.
        if (record.document->size > MAX_BLOB_BYTES || ::lstat(QFile::encodeName(blob).constData(), &b) != 0 ||
            !S_ISREG(b.st_mode) || b.st_size != record.document->size)
            throw RecordError("recovery record: the document's copy is missing or damaged");
    }
    return record;
}

// Compares the file as it is now with the identity in the record. Without an identity nothing
// proves the file is the same, so one that exists counts as Changed. Touched counts as Unchanged,
// while a file that cannot be read counts as Changed.
SourceState source_state_of(const Record& record) {
    if (!record.source_path)
        return SourceState::NoPath;
    if (!record.source_identity)
        return QFileInfo::exists(*record.source_path) ? SourceState::Changed : SourceState::Missing;
    switch (changed_since(*record.source_identity, *record.source_path)) {
    case FileChange::Unchanged:
    case FileChange::Touched:
        return SourceState::Unchanged;
    case FileChange::Missing:
        return SourceState::Missing;
    case FileChange::Changed:
    case FileChange::Unreadable:
        break;
    }
    return SourceState::Changed;
}

RecordSummary summary_of(const Record& record, const QString& session_folder) {
    RecordSummary s;
    // The id comes from the folder's name, not from the record's own session member, so it fits
    // the folder that discard() will act on.
    s.session_id = QFileInfo(session_folder).fileName();
    s.session_folder = session_folder;
    s.written = record.written;
    s.source_path = record.source_path;
    s.file_name = !record.display_name.isEmpty() ? record.display_name
                  : record.source_path        ? QFileInfo(*record.source_path).fileName()
                                              : QString();
    s.object_count = static_cast<int>(record.annotations.size());
    s.holds_document = record.document.has_value();
    s.source_state = source_state_of(record);
    return s;
}

// Temporary files a killed write left; never part of a record.
void remove_temporary_files(const QString& session_folder) {
    // Call this only with the session's lock held, as scan() does: a living session's unfinished
    // write carries the same mark. Failures of unlink() are ignored.
    const QDir dir(session_folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (name.contains(QLatin1String(TEMP_MARK)))
            ::unlink(QFile::encodeName(dir.filePath(name)).constData());
}

// Where a picture's bytes are written back: its digest's start, then its
// own file name, so that the picture keeps its kind and is recognisable.
QString restored_picture_path(const QString& pictures_folder, const PictureRef& picture) {
    QString name = QFileInfo(QString::fromStdString(picture.path)).fileName();
    // The length is taken in UTF-8 bytes because file systems limit bytes, not characters: 200
    // plus the 17 of the prefix make 217, below the usual limit of 255. A longer name ending in
    // .png becomes picture.png; a suffix over 16 bytes is dropped.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.toUtf8().size() > 200) {
        const QString suffix = QFileInfo(name).suffix();
        name = QStringLiteral("picture");
        if (!suffix.isEmpty() && suffix.toUtf8().size() <= 16)
            name += QLatin1Char('.') + suffix;
    }
    // Sixteen hex digits are the digest's first 8 bytes. They keep two different pictures that are
    // both called cat.png apart, as in 0123456789abcdef-cat.png, and give the same picture the
    // same target at each restore.
    return QDir(pictures_folder).filePath(QString::fromLatin1(picture.blob.digest.toHex().left(16)) +
                                          QLatin1Char('-') + name);
}

}  // namespace

// Each session folder is locked before its record is looked at, and stays locked until it has been
// summarised, removed or set aside. A folder that does not exist lists nothing and gives an empty
// result.
ScanResult scan(const QString& folder) {
    ScanResult out;
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (info.isSymLink() || !is_session_id(info.fileName()))
            continue;
        const QString session_folder = info.absoluteFilePath();
        bool busy = false;
        // The lock must come before the test for a record: a session that has just started has
        // none yet, and its folder would otherwise be removed under it. When lock is -1 without
        // busy, the record is still read but nothing in the folder is deleted.
        const int lock = lock_session(session_folder, &busy);
        if (busy)
            continue;  // a living window's
        // A folder we cannot lock (not writable) is looked at all the same.
        struct stat st {};
        const QString record_path = QDir(session_folder).filePath(QLatin1String(RECORD_NAME));
        if (::lstat(QFile::encodeName(record_path).constData(), &st) != 0) {
            // The session ended before it wrote a record.
            if (lock >= 0)
                remove_session(session_folder);
        } else {
            try {
                out.records.push_back(summary_of(read_record(session_folder), session_folder));
                if (lock >= 0)
                    remove_temporary_files(session_folder);
            } catch (const RecordError&) {
                // One unusable record does not end the scan. If the folder could not be moved, it
                // is reported under the path it still has.
                const QString moved = set_aside(session_folder);
                out.set_aside.push_back(moved.isEmpty() ? session_folder : moved);
            }
        }
        if (lock >= 0)
            ::close(lock);
    }
    // Newest first; records written at the same moment keep the order of the folder listing.
    std::stable_sort(out.records.begin(), out.records.end(),
                     [](const RecordSummary& a, const RecordSummary& b) { return a.written > b.written; });
    return out;
}

bool discard(const RecordSummary& record) {
    // Everything in the folder is about to be deleted, so a path whose last part is not a session
    // id is refused before anything is touched.
    if (!is_session_id(QFileInfo(record.session_folder).fileName()))
        return false;
    bool busy = false;
    const int lock = lock_session(record.session_folder, &busy);
    // This covers a session held by a living window as well as a folder that cannot be locked. The
    // descriptor stays open across the removal, so no other session can take the folder over
    // halfway.
    if (lock < 0)
        return false;
    remove_session(record.session_folder);
    ::close(lock);
    return true;
}

// Reads the record, then the document, then the pictures. A bad record or document copy ends in a
// RecoveryError with the folder set aside; a bad picture only lands in pictures_lost, and the rest
// of the work is still returned.
RestoredWork restore(Journal& journal, const QString& pictures_folder) {
    // Sets the folder aside as a side effect, so call it only when the error it returns is thrown.
    const auto unreadable = [&](const std::string& why) {
        RecoveryError error(why);
        error.set_aside_as = journal.set_aside();
        return error;
    };
    Record record;
    try {
        record = read_record(journal.session_folder());
    } catch (const RecordError& e) {
        throw unreadable(e.what());
    }

    RestoredWork work;
    work.source_path = record.source_path;
    work.source_identity = record.source_identity;
    work.source_state = source_state_of(record);
    work.display_name = record.display_name;
    work.view = record.view;
    work.written = record.written;
    work.annotations = record.annotations;
    if (record.document) {
        QString reason;
        std::optional<QByteArray> bytes = read_blob(journal.session_folder(), *record.document, &reason);
        if (!bytes)
            throw unreadable(reason.toStdString());
        work.document_bytes = std::move(*bytes);
    } else if (work.source_state == SourceState::Missing) {
        // Nothing is damaged: the file may come back (a drive plugged in).
        throw RecoveryError("the document's file is gone and the record holds no copy of it");
    }

    // Pictures whose file no longer holds the kept bytes get a copy of them.
    std::map<std::string, std::string> moved;
    // Paths the record has bytes for. The loop below settles each of them as unchanged, moved or
    // lost, so the last loop need only check pictures that are not in here.
    std::set<std::string> kept;
    std::set<std::string> lost;
    for (const PictureRef& picture : record.pictures) {
        kept.insert(picture.path);
        const std::optional<FileIdentity> now = identify_file(QString::fromStdString(picture.path));
        // The original still holds the same bytes, so the objects go on using it and no copy is
        // made.
        if (now && now->digest == picture.blob.digest)
            continue;
        QString reason;
        const std::optional<QByteArray> bytes = read_blob(journal.session_folder(), picture.blob, &reason);
        if (!bytes) {
            lost.insert(picture.path);
            continue;
        }
        const QString target = restored_picture_path(pictures_folder, picture);
        const std::optional<FileIdentity> there = identify_file(target);
        // A copy left by an earlier restore is used again if its digest matches; otherwise it is
        // written anew. The pictures folder is created only when a file has to go into it.
        if (!there || there->digest != picture.blob.digest) {
            if (!make_private_folder(pictures_folder).isEmpty() || !write_synced(target, *bytes).isEmpty()) {
                lost.insert(picture.path);
                continue;
            }
            sync_folder(pictures_folder);
        }
        moved[picture.path] = target.toStdString();
    }
    // Runs after all pictures are settled, since several objects may use one path and all must be
    // pointed to the same copy. An object whose picture is lost keeps its old path.
    for (Annotation& a : work.annotations) {
        if (!a.image_path || a.image_path->empty())
            continue;
        if (const auto it = moved.find(*a.image_path); it != moved.end())
            a.image_path = it->second;
        else if (!kept.count(*a.image_path) && !QFileInfo(QString::fromStdString(*a.image_path)).isFile())
            lost.insert(*a.image_path);
    }
    work.pictures_lost.assign(lost.begin(), lost.end());
    return work;
}

// Any language other than "en" gets the French form, with the day before the month. The stored
// time is converted to local time first.
QString when_text(const QDateTime& written, const std::string& language) {
    const QDateTime local = written.toLocalTime();
    if (language == "en")
        return QLocale(QLocale::English, QLocale::UnitedStates).toString(local, QStringLiteral("MMM d HH:mm"));
    return QLocale(QLocale::French, QLocale::France).toString(local, QStringLiteral("d MMM HH:mm"));
}

QString restore_question(const RecordSummary& record, const i18n::Catalogue& cat, const std::string& language) {
    const QString name = record.file_name.isEmpty() ? i18n::tr(cat, "doc_from_editor") : record.file_name;
    const QString when = when_text(record.written, language);
    // The singular text takes two values, name and time; the other takes three, with the count in
    // between, and also serves for zero objects. Passing all values in one arg() call matters: a
    // file name containing %2 is then not taken for a placeholder, as it would be with chained
    // calls.
    QString text = record.object_count == 1
                       ? i18n::tr(cat, "recovery_question_one").arg(name, when)
                       : i18n::tr(cat, "recovery_question").arg(name, QString::number(record.object_count), when);
    // Stays null when the source is unchanged or there is no path, and then no second paragraph is
    // added. The no_copy texts are for records that depend on the file itself; if that file is
    // missing, restore() will throw.
    const char* state = nullptr;
    switch (record.source_state) {
    case SourceState::Changed:
        state = record.holds_document ? "recovery_source_changed" : "recovery_source_changed_no_copy";
        break;
    case SourceState::Missing:
        state = record.holds_document ? "recovery_source_missing" : "recovery_source_missing_no_copy";
        break;
    case SourceState::Unchanged:
    case SourceState::NoPath:
        break;
    }
    if (state)
        text += QStringLiteral("\n\n") + i18n::tr(cat, state).arg(name);
    return text;
}

}  // namespace korvane::recovery
