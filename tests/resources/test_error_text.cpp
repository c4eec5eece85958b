// Engine and system error texts turned into sentences a user can act on,
// naming the file, with the raw text kept for the details.
#include "resources/error_text.h"

#include <gtest/gtest.h>

namespace {

namespace errors = korvane::errors;
namespace i18n = korvane::i18n;
using errors::ErrorCause;

// Each row gives a raw text, the path it concerns and the cause expected from it. The French rows
// are there because the C library's error texts follow the user's locale, so matching only the
// English words would leave them Unknown.
TEST(ErrorText, CommonCausesAreRecognisedFromTheRawText) {
    struct Case {
        // UTF-8 bytes, with accents in the French rows, so the loop converts them with
        // QString::fromUtf8 before classifying.
        const char* raw;
        // The path lets the classifier set the file's own name apart from the words around it. For
        // "/tmp/No such file or directory.pdf" a plain search of the raw text would answer
        // NoSuchFile, while the words after the name say PermissionDenied. It is empty where the
        // text names no file.
        const char* path;
        ErrorCause cause;
    } const cases[] = {
        // The system's words, as Qt and the C library give them.
        {"cannot open /home/ann/rapport.pdf: No such file or directory", "/home/ann/rapport.pdf",
         ErrorCause::NoSuchFile},
        // The Editor's own words for a path that is not there.
        {"/home/ann/rapport.pdf: no such file", "/home/ann/rapport.pdf", ErrorCause::NoSuchFile},
        {"cannot open /root/x.pdf: Permission denied", "/root/x.pdf", ErrorCause::PermissionDenied},
        {"cannot write /media/cd/out.pdf: Read-only file system", "/media/cd/out.pdf",
         ErrorCause::ReadOnlyFileSystem},
        {"cannot write /mnt/usb/out.pdf: No space left on device", "/mnt/usb/out.pdf",
         ErrorCause::DiskFull},
        {"cannot write /home/ann/out.pdf: Disk quota exceeded", "/home/ann/out.pdf",
         ErrorCause::DiskFull},
        {"Opération non permise", "", ErrorCause::PermissionDenied},
        {"Aucun fichier ou dossier de ce type", "", ErrorCause::NoSuchFile},
        {"Système de fichiers accessible en lecture seulement", "", ErrorCause::ReadOnlyFileSystem},
        {"Aucun espace disponible sur le périphérique", "", ErrorCause::DiskFull},
        // The engine's words about a PDF.
        {"no objects found", "/tmp/a.pdf", ErrorCause::DamagedPdf},
        {"cannot find startxref", "", ErrorCause::DamagedPdf},
        {"not a PDF document", "", ErrorCause::DamagedPdf},
        {"syntax error in object (12 0 R)", "", ErrorCause::DamagedPdf},
        {"document is encrypted and needs a password", "/tmp/secret.pdf", ErrorCause::PasswordNeeded},
        // Nothing known: no guess.
        {"out of memory", "/tmp/a.pdf", ErrorCause::Unknown},
        {"", "/tmp/a.pdf", ErrorCause::Unknown},
        // The file's own name decides nothing.
        {"cannot open /tmp/No such file or directory.pdf: Permission denied",
         "/tmp/No such file or directory.pdf", ErrorCause::PermissionDenied},
        {"/tmp/no objects found/x.pdf: something else", "/tmp/no objects found/x.pdf",
         ErrorCause::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        // The file kind is left out here, and rows such as "no objects found" expect DamagedPdf,
        // so the default kind must be one for which the PDF phrases count.
        EXPECT_EQ(errors::classify_error(QString::fromUtf8(c.raw), QString::fromUtf8(c.path)),
                  c.cause);
    }
    // A picture's reader saying "truncated" is no damaged PDF.
    EXPECT_EQ(errors::classify_error("truncated object", "/tmp/p.png", errors::FileKind::Other),
              ErrorCause::Unknown);
    // FileKind::Other turns off the PDF phrases only. The system's own words keep their meaning
    // for a picture, so "Permission denied" is still recognised.
    EXPECT_EQ(errors::classify_error("cannot open /tmp/p.png: Permission denied", "/tmp/p.png",
                                     errors::FileKind::Other),
              ErrorCause::PermissionDenied);
}

// The array is written by hand and does not follow the enum: a cause added to ErrorCause is
// checked here only once it is listed too.
TEST(ErrorText, EveryCauseHasASentenceNamingTheFileInBothLanguages) {
    const ErrorCause causes[] = {ErrorCause::NoSuchFile,         ErrorCause::PermissionDenied,
                                 ErrorCause::ReadOnlyFileSystem, ErrorCause::DiskFull,
                                 ErrorCause::DamagedPdf,         ErrorCause::PasswordNeeded};
    for (const char* code : {"fr", "en"}) {
        const i18n::Catalogue& cat = i18n::TRANSLATIONS().at(code);
        for (ErrorCause cause : causes) {
            const std::string key = errors::cause_key(cause);
            SCOPED_TRACE(std::string(code) + " " + key);
            // This has to be an ASSERT, because at(key) on the next line throws when the key is
            // absent.
            ASSERT_TRUE(cat.count(key));
            // %1 is where the file name goes in. A translation that drops it would still display,
            // but would no longer say which file failed.
            EXPECT_NE(cat.at(key).find("%1"), std::string::npos);
        }
    }
    // Unknown has no sentence of its own, and the empty key is how a caller can tell.
    EXPECT_EQ(errors::cause_key(ErrorCause::Unknown), "");
}

// The message is the action's sentence, then a line break and the cause's sentence. The details
// are the raw text, with the path on a line before it only when the raw text does not hold it
// already: "no objects found" gains the path, while "cannot write /media/cd/out.pdf: ..." stays as
// it is.
TEST(ErrorText, BoxSaysWhatHappenedToWhichFileAndKeepsTheRawText) {
    const i18n::Catalogue& fr = i18n::TRANSLATIONS().at("fr");
    const i18n::Catalogue& en = i18n::TRANSLATIONS().at("en");
    struct Case {
        const char* name;
        // A pointer, so that null can stand for a catalogue without any keys; the loop puts the
        // empty one in its place.
        const i18n::Catalogue* cat;
        const char* action_key;
        const char* raw;
        // The message shows only the last part of the path, rapport.pdf for /home/ann/rapport.pdf.
        // With an empty path the outcome depends on the cause: a damaged PDF still gets a sentence
        // about "the document", while a full disk or an unknown cause adds nothing to the action's
        // sentence.
        const char* path;
        const char* message;
        const char* details;
    } const cases[] = {
        {"damaged PDF, in French", &fr, "err_pdf_open", "no objects found", "/home/ann/rapport.pdf",
         "Impossible d'ouvrir le PDF.\n« rapport.pdf » est endommagé ou n'est pas un PDF.",
         "/home/ann/rapport.pdf\nno objects found"},
        {"read-only disk, in English", &en, "err_save_failed",
         "cannot write /media/cd/out.pdf: Read-only file system", "/media/cd/out.pdf",
         "Save failed.\n\"out.pdf\" is on a read-only disk or folder: save it in another folder.",
         "cannot write /media/cd/out.pdf: Read-only file system"},
        {"missing file", &fr, "err_pdf_open",
         "cannot open /tmp/gone.pdf: No such file or directory", "/tmp/gone.pdf",
         "Impossible d'ouvrir le PDF.\nLe fichier « gone.pdf » est introuvable : il a peut-être "
         "été déplacé, renommé ou supprimé.",
         "cannot open /tmp/gone.pdf: No such file or directory"},
        {"unknown cause still names the file", &fr, "err_pdf_open", "out of memory", "/tmp/a.pdf",
         "Impossible d'ouvrir le PDF.\nFichier : a.pdf", "/tmp/a.pdf\nout of memory"},
        {"damaged bytes without a file", &en, "err_pdf_corrupt", "cannot find startxref", "",
         "Corrupt or invalid PDF file.\nThe document is damaged or is not a PDF.",
         "cannot find startxref"},
        {"unknown cause without a file", &en, "err_pdf_corrupt", "out of memory", "",
         "Corrupt or invalid PDF file.", "out of memory"},
        {"disk full without a file says nothing more", &en, "err_save_failed",
         "No space left on device", "", "Save failed.", "No space left on device"},
        {"a catalogue without the keys: French fallbacks", nullptr, "err_pdf_open",
         "document is encrypted and needs a password", "/tmp/s.pdf",
         "Impossible d'ouvrir le PDF.\n« s.pdf » est protégé par un mot de passe ; Korvane "
         "n'ouvre pas les PDF chiffrés.",
         "/tmp/s.pdf\ndocument is encrypted and needs a password"},
    };
    // With no keys here, the action's sentence must come from the fallback argument and the
    // cause's sentence from describe_error's own French text.
    const i18n::Catalogue empty;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same French fallback is passed for each row. It may appear only when the catalogue
        // lacks the action key, which the rows expecting "Save failed." confirm.
        const errors::UserError e = errors::describe_error(
            c.cat ? *c.cat : empty, c.action_key, QStringLiteral("Impossible d'ouvrir le PDF."),
            QString::fromUtf8(c.raw), QString::fromUtf8(c.path));
        EXPECT_EQ(e.message, QString::fromUtf8(c.message));
        EXPECT_EQ(e.details, QString::fromUtf8(c.details));
    }
}

}  // namespace
