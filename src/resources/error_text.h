#pragma once
// Error texts a user can act on. The engine and the system explain a
// failure in their own words and language ("no objects found", "cannot
// write …: Read-only file system"); for the common causes the error box
// says instead, in the interface language, what happened to which file and
// what to do about it, and keeps the raw text for its "Détails" part.
// Pure functions over texts and a catalogue: no file is touched.

#include "resources/translations.h"

#include <QString>

#include <string>

namespace korvane::errors {

enum class ErrorCause {
    Unknown,             // none of the causes below: the raw text alone
    NoSuchFile,          // the file (or a folder on its path) is not there
    PermissionDenied,    // the system refuses access to it
    ReadOnlyFileSystem,  // the disk or folder takes no writes
    DiskFull,            // no space left, or the user's quota reached
    DamagedPdf,          // not a PDF, or a PDF the engine cannot read
    PasswordNeeded,      // an encrypted PDF
};

// What the failing file was meant to be: the damaged-file and password
// causes are the engine's words about PDFs only.
enum class FileKind { Pdf, Other };

// The cause of a failure from its raw text, in English as the engine and
// Qt write it, or in Qt's and the C library's French. The file's path and
// name are taken out of the text first, so a file called "no such file.pdf"
// does not decide the cause.
ErrorCause classify_error(const QString& raw, const QString& path = QString(),
                          FileKind kind = FileKind::Pdf);

// Catalogue key of the cause's sentence ("error_cause_…"); empty for
// Unknown. The sentence holds %1 for the file's name.
std::string cause_key(ErrorCause cause);

// What an error box shows.
struct UserError {
    QString message;  // the action's text, then the cause's sentence naming the file
    QString details;  // the raw text (and the full path when the text lacks it)
};

// The box for a failure of an action on a file: the catalogue text of
// action_key (action_fallback when the catalogue lacks it), a line break
// and the cause's sentence naming the file. With an unknown cause, or no
// file for a cause that needs one, the sentence says only that the
// failure is about the file ("Fichier : rapport.pdf").
UserError describe_error(const i18n::Catalogue& cat, const std::string& action_key,
                         const QString& action_fallback, const QString& raw,
                         const QString& path = QString(), FileKind kind = FileKind::Pdf);

}  // namespace korvane::errors
