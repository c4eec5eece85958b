/*
 * Turns the raw text of a failed file action into a message for the user plus details.
 * describe_error drives the rest: classify_error strips the file's own path from the text and
 * picks a cause by searching for known phrases, cause_key and the two fallback tables turn that
 * cause into a sentence, and the raw text goes into the details. The phrase tests run in a fixed
 * order and the first match wins, so moving one can change the cause reported. Nothing is kept
 * between calls.
 */
#include "resources/error_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <initializer_list>

namespace korvane::errors {

namespace {

// Needles are decoded as UTF-8 because some hold accented French letters. Case is ignored, so
// "read-only" also matches "Read-only file system".
bool contains_any(const QString& text, std::initializer_list<const char*> needles) {
    for (const char* n : needles)
        if (text.contains(QString::fromUtf8(n), Qt::CaseInsensitive))
            return true;
    return false;
}

// Qt words these system errors itself (and may translate them); the others
// come from the C library, in English or, under a French locale, in French.
bool contains_qt_text(const QString& text, std::initializer_list<const char*> sources) {
    for (const char* s : sources) {
        if (text.contains(QString::fromLatin1(s), Qt::CaseInsensitive))
            return true;
        // Without a matching translation loaded, translate() returns the source text, and this
        // second test merely repeats the first. An empty needle would match any text, hence the
        // isEmpty() guard.
        const QString translated = QCoreApplication::translate("QIODevice", s);
        if (!translated.isEmpty() && text.contains(translated, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The raw text without the file's path and name.
QString without_file(QString raw, const QString& path) {
    if (path.isEmpty())
        return raw;
    // Whole paths go before the bare name. For /home/password/a.pdf, replacing "a.pdf" first would
    // leave "/home/password/…", which no longer matches the path, and the folder name would then
    // count as a password error. Empty forms are skipped because replacing an empty string would
    // insert "…" throughout the text.
    for (const QString& form : {path, QDir::toNativeSeparators(path), QFileInfo(path).fileName()})
        if (!form.isEmpty())
            raw.replace(form, QStringLiteral("…"));
    return raw;
}

}  // namespace

ErrorCause classify_error(const QString& raw_text, const QString& path, FileKind kind) {
    const QString raw = without_file(raw_text, path);
    if (raw.trimmed().isEmpty())
        return ErrorCause::Unknown;
    // Gates the password and damage phrases: words such as "repair" or "password" say nothing
    // reliable about a file of another kind, which can still get the four system causes.
    const bool pdf = kind == FileKind::Pdf;
    // Most specific first: an encrypted file is a readable PDF, and a
    // read-only disk or a full one can come with "cannot write".
    if (pdf && contains_any(raw, {"needs a password", "password", "encrypted"}))
        return ErrorCause::PasswordNeeded;
    if (contains_any(raw, {"Read-only file system", "lecture seule", "read-only"}))
        return ErrorCause::ReadOnlyFileSystem;
    if (contains_qt_text(raw, {"No space left on device"}) ||
        contains_any(raw, {"Disk quota exceeded", "Aucun espace disponible",
                           "Quota de disque dépassé"}))
        return ErrorCause::DiskFull;
    if (contains_qt_text(raw, {"Permission denied"}) ||
        contains_any(raw, {"Operation not permitted", "Permission non accordée",
                           "Opération non permise", "Access is denied"}))
        return ErrorCause::PermissionDenied;
    if (contains_qt_text(raw, {"No such file or directory"}) ||
        contains_any(raw, {"Aucun fichier ou dossier de ce type", "does not exist",
                           "cannot find the file", "no such file"}))
        return ErrorCause::NoSuchFile;
    // The engine's words for a file it cannot take as a PDF.
    if (pdf && contains_any(raw, {"not a PDF", "no objects found", "xref", "trailer", "page tree",
                           "object stream", "syntax error", "expected '", "truncated",
                           "corrupt", "malformed", "unexpected EOF", "cannot find object",
                           "object out of range", "repair", "cannot recognize"}))
        return ErrorCause::DamagedPdf;
    return ErrorCause::Unknown;
}

std::string cause_key(ErrorCause cause) {
    switch (cause) {
    case ErrorCause::NoSuchFile:
        return "error_cause_no_such_file";
    case ErrorCause::PermissionDenied:
        return "error_cause_permission";
    case ErrorCause::ReadOnlyFileSystem:
        return "error_cause_read_only";
    case ErrorCause::DiskFull:
        return "error_cause_disk_full";
    case ErrorCause::DamagedPdf:
        return "error_cause_damaged_pdf";
    case ErrorCause::PasswordNeeded:
        return "error_cause_password";
    case ErrorCause::Unknown:
        break;
    }
    // Reached for Unknown. The switch has no default, so compilers that check enum switches can
    // point out a newly added cause.
    return std::string();
}

namespace {

// French fallbacks of the cause sentences, for a catalogue that lacks them.
QString cause_fallback(ErrorCause cause) {
    switch (cause) {
    case ErrorCause::NoSuchFile:
        return QStringLiteral("Le fichier « %1 » est introuvable : il a peut-être été déplacé, "
                              "renommé ou supprimé.");
    case ErrorCause::PermissionDenied:
        return QStringLiteral("Vous n'avez pas le droit d'accéder à « %1 ». Vérifiez ses droits, "
                              "ou choisissez un autre dossier.");
    case ErrorCause::ReadOnlyFileSystem:
        return QStringLiteral("« %1 » se trouve sur un disque ou dans un dossier en lecture "
                              "seule : enregistrez dans un autre dossier.");
    case ErrorCause::DiskFull:
        return QStringLiteral("Le disque où se trouve « %1 » est plein : libérez de la place ou "
                              "enregistrez ailleurs.");
    case ErrorCause::DamagedPdf:
        return QStringLiteral("« %1 » est endommagé ou n'est pas un PDF.");
    case ErrorCause::PasswordNeeded:
        return QStringLiteral("« %1 » est protégé par un mot de passe ; Korvane n'ouvre pas les "
                              "PDF chiffrés.");
    case ErrorCause::Unknown:
        break;
    }
    return QString();
}

// Only these two causes make sense without a file name. The others give an empty string, which
// describe_error takes as having no sentence to add.
QString unnamed_fallback(ErrorCause cause) {
    switch (cause) {
    case ErrorCause::DamagedPdf:
        return QStringLiteral("Le document est endommagé ou n'est pas un PDF.");
    case ErrorCause::PasswordNeeded:
        return QStringLiteral("Le document est protégé par un mot de passe ; Korvane n'ouvre "
                              "pas les PDF chiffrés.");
    default:
        return QString();
    }
}

}  // namespace

UserError describe_error(const i18n::Catalogue& cat, const std::string& action_key,
                         const QString& action_fallback, const QString& raw,
                         const QString& path, FileKind kind) {
    UserError out;
    out.message = i18n::tr_or(cat, action_key, action_fallback);
    const ErrorCause cause = classify_error(raw, path, kind);
    // Also empty when the path ends in a slash, so a known cause then takes the unnamed sentence
    // below.
    const QString name = path.isEmpty() ? QString() : QFileInfo(path).fileName();
    QString sentence;
    if (cause != ErrorCause::Unknown && !name.isEmpty()) {
        // The name is inserted by a single arg() call, so a "%1" inside a file name stays as it
        // is.
        sentence = i18n::tr_or(cat, cause_key(cause), cause_fallback(cause)).arg(name);
    } else if (cause != ErrorCause::Unknown) {
        sentence = i18n::tr_or(cat, cause_key(cause) + "_unnamed", unnamed_fallback(cause));
    }
    // Mainly the Unknown cause: the message still names the file, though not the reason.
    if (sentence.isEmpty() && !name.isEmpty())
        sentence = i18n::tr_or(cat, "error_file", QStringLiteral("Fichier : %1")).arg(name);
    if (!sentence.isEmpty())
        out.message += '\n' + sentence;

    out.details = raw.trimmed();
    const QString native = QDir::toNativeSeparators(path);
    // Adds the full path only when the raw text has it in neither separator style. With
    // "/tmp/rapport.pdf" and "no objects found", details become the path, a line break, then the
    // text; with blank raw text, the path alone.
    if (!path.isEmpty() && !raw.contains(path) && !raw.contains(native))
        out.details = out.details.isEmpty() ? native : native + '\n' + out.details;
    return out;
}

}  // namespace korvane::errors
