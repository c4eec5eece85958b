#pragma once
// The command line: `korvane [options] [FILE…]`. One PDF opens in the
// Editor, several go to the Modify tab as sources; --help and --version
// print and end the program. Files that cannot be opened (missing, a
// folder, not a PDF, unreadable) are gathered into one error box naming
// them; the window opens all the same. An unknown option is one line on
// standard error, and the rest of the command line still counts.
//
// Parsing checks the files (a few bytes of each are read) but opens no
// document: the window does that once it exists (apply_command_line).
// GUI thread, at start-up.

#include "resources/translations.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace korvane::cli {

enum class StartAction {
    Nothing,         // no file to open
    OpenInEditor,    // one file given: `files` holds it
    AddToModifyTab,  // several given: `files` holds those that can be opened
};

// Why a file given from outside (command line, drop) is not opened.
enum class FileProblem { NotFound, Directory, NotPdf, Unreadable };

struct RefusedFile {
    QString path;  // as given
    FileProblem problem;
};

struct CommandLine {
    bool show_help = false;
    bool show_version = false;
    QString help_text;        // the usage, options and arguments, for --help
    QStringList usage_errors; // unknown options and the like, one line each
    StartAction action = StartAction::Nothing;
    QStringList files;        // absolute, clean, once each, in the order given
    std::vector<RefusedFile> refused;
};

// Parses arguments (the program's name first, as QCoreApplication::
// arguments() gives them, the toolkit's own options already taken out).
// The help texts come from cat. A "file:" URL counts as its local path.
// The action follows the number of distinct files given: one opens in the
// Editor, two or more go to the Modify tab, even when only some of them can
// be opened.
CommandLine parse_command_line(const QStringList& arguments, const i18n::Catalogue& cat);

// Whether path can be offered to the engine as a PDF: a regular file that
// can be read and starts (within its first 1024 bytes) with the PDF header.
// Never blocks on a FIFO or a device. Shared by the command line and drops.
std::optional<FileProblem> check_pdf_file(const QString& path);

// "Ces fichiers n'ont pas été ouverts :" and one line per file with its
// reason, in the catalogue's language. Empty for an empty list.
QString refused_files_message(const i18n::Catalogue& cat, const std::vector<RefusedFile>& refused);

// "korvane <version>".
QString version_text();

// Whether argv asks for help or the version: the program then answers
// without a window (and without a display).
bool asks_for_help_or_version(int argc, char** argv);

// Prints what --help, --version and misuse print (help and version to out,
// misuse to err). Returns the exit status when the program must end now
// (help or version asked), nothing when it goes on to the window.
std::optional<int> print_early_answers(const CommandLine& cl, std::FILE* out, std::FILE* err);

// What the window offers to act on the command line once it is shown.
struct StartupHandlers {
    std::function<void(const QString& path)> open_in_editor;
    std::function<void(const QStringList& paths)> add_to_modify_tab;
    std::function<void(const QString& message)> show_error;  // an error box titled "error"
};

// Runs the command line's action through the window's handlers, then shows
// the refused files (if any) in one error box.
void apply_command_line(const CommandLine& cl, const i18n::Catalogue& cat,
                        const StartupHandlers& handlers);

}  // namespace korvane::cli
