/*
 * Turns the program's arguments into a start-up decision and carries it out. parse_command_line
 * fills a CommandLine with the files that pass check_pdf_file, the refused ones with their reason,
 * the usage errors and the help text; it neither prints nor exits. print_early_answers writes
 * those texts and tells whether the run ends there, and apply_command_line hands files and
 * refusals to the caller's handlers. asks_for_help_or_version stands apart, reading only the raw
 * argv.
 */
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef KORVANE_VERSION
// Has to be a string literal, since version_text joins it to "korvane " at compile time. Without a
// build definition the text is "korvane 0".
#define KORVANE_VERSION "0"
#endif

namespace korvane::cli {

namespace {

// A PDF's header may follow some bytes of other matter; readers look for it
// within the first kilobyte.
constexpr qint64 HEADER_WINDOW = 1024;

// The whole marker must lie inside the bytes read: with a window of 1024 it may start at offset
// 1019 at the latest.
bool has_pdf_header(const QByteArray& head) {
    return head.contains("%PDF-");
}

// The argument as a local path: a "file:" URL gives its path, anything else
// is a path as it stands.
QString local_path(const QString& argument) {
    if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(argument);
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return argument;
}

// Works on the text of the path and does not resolve symbolic links, so two links to one file stay
// two different paths.
QString clean_absolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

std::optional<FileProblem> check_pdf_file(const QString& path) {
    if (path.isEmpty())
        return FileProblem::NotFound;
    const QFileInfo info(path);
    // exists() follows links, so a dangling link is reported as not found.
    if (!info.exists())
        return FileProblem::NotFound;
    if (info.isDir())
        return FileProblem::Directory;
    if (!info.isFile())
        return FileProblem::NotPdf;  // a FIFO, a device, a socket
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that a FIFO put in place since the look does not hold
    // the start-up; the descriptor is checked again.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // ENOENT here means that the file vanished after the look above; other failures, such as
    // missing rights, count as unreadable.
    if (fd < 0)
        return errno == ENOENT ? FileProblem::NotFound : FileProblem::Unreadable;
    QByteArray head(HEADER_WINDOW, '\0');
    qsizetype filled = 0;
    bool failed = false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileProblem::NotPdf;
    }
    // read may return less than asked, so it repeats until the window is full or the file ends
    // (0). A signal's EINTR is retried; another error ends the loop and makes the file Unreadable.
    while (filled < head.size()) {
        const ssize_t n = ::read(fd, head.data() + filled, static_cast<size_t>(head.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failed = true;
        if (n <= 0)
            break;
        filled += n;
    }
    ::close(fd);
    if (failed)
        return FileProblem::Unreadable;
    // Drops the NUL filling: a 300-byte file keeps 300 of the 1024 bytes. An empty file leaves
    // nothing to search and ends as NotPdf.
    head.truncate(filled);
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileProblem::Unreadable;
    const QByteArray head = file.read(HEADER_WINDOW);
    if (file.error() != QFileDevice::NoError)
        return FileProblem::Unreadable;
#endif
    if (!has_pdf_header(head))
        return FileProblem::NotPdf;
    return std::nullopt;
}

CommandLine parse_command_line(const QStringList& arguments, const i18n::Catalogue& cat) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        i18n::tr_or(cat, "cli_description", QStringLiteral("Annoter, censurer et assembler des documents PDF.")));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        i18n::tr_or(cat, "cli_files",
                    QStringLiteral("PDF à ouvrir : un seul s'ouvre dans l'éditeur, plusieurs dans "
                                   "l'onglet Modifier.")),
        QStringLiteral("[FILE…]"));

    CommandLine cl;
    // parse() only reports failure, where process() would print a message and exit by itself.
    if (!parser.parse(arguments)) {
        // Unknown options are told about; the files given still count.
        for (const QString& name : parser.unknownOptionNames())
            cl.usage_errors << i18n::tr_or(cat, "cli_unknown_option",
                                           QStringLiteral("korvane : option inconnue « %1 » (voir korvane --help)"))
                                   .arg(name.size() == 1 ? "-" + name : "--" + name);
        // Errors other than unknown options have no names to list, so the parser's own text is
        // used.
        if (cl.usage_errors.isEmpty())
            cl.usage_errors << QStringLiteral("korvane: ") + parser.errorText();
    }
    // addHelpOption also registers "help-all" but does not return it, so it is asked for by name.
    cl.show_help = parser.isSet(help) || parser.isSet(QStringLiteral("help-all"));
    cl.show_version = parser.isSet(version);
    cl.help_text = parser.helpText();

    QStringList given;
    for (const QString& argument : parser.positionalArguments()) {
        const QString path = local_path(argument);
        // The key finds repeats: "a.pdf ./a.pdf" counts as one file. An empty argument keeps an
        // empty key, and check_pdf_file reports it as NotFound.
        const QString key = path.isEmpty() ? path : clean_absolute(path);
        if (given.contains(key))
            continue;
        given << key;
        // A refusal keeps the argument as typed, for the message; an accepted file is stored as
        // its absolute path.
        if (const std::optional<FileProblem> problem = check_pdf_file(path))
            cl.refused.push_back({argument, *problem});
        else
            cl.files << key;
    }
    // Counts the distinct files given, not those accepted: with two given and one refused, the
    // remaining one still goes to the Modify tab. When all are refused, the action keeps its
    // default.
    if (!cl.files.isEmpty())
        cl.action = given.size() == 1 ? StartAction::OpenInEditor : StartAction::AddToModifyTab;
    return cl;
}

QString refused_files_message(const i18n::Catalogue& cat, const std::vector<RefusedFile>& refused) {
    if (refused.empty())
        return QString();
    QString message = i18n::tr_or(cat, "open_refused", QStringLiteral("Ces fichiers n'ont pas été ouverts :"));
    for (const RefusedFile& file : refused) {
        QString line;
        switch (file.problem) {
        case FileProblem::NotFound:
            line = i18n::tr_or(cat, "open_refused_not_found", QStringLiteral("%1 : fichier introuvable"));
            break;
        case FileProblem::Directory:
            line = i18n::tr_or(cat, "open_refused_directory",
                               QStringLiteral("%1 : c'est un dossier, pas un fichier"));
            break;
        case FileProblem::NotPdf:
            line = i18n::tr_or(cat, "open_refused_not_pdf", QStringLiteral("%1 : ce n'est pas un fichier PDF"));
            break;
        case FileProblem::Unreadable:
            line = i18n::tr_or(cat, "open_refused_unreadable",
                               QStringLiteral("%1 : lecture impossible (vérifiez les droits du fichier)"));
            break;
        }
        message += '\n' + line.arg(QDir::toNativeSeparators(file.path));
    }
    return message;
}

QString version_text() {
    return QStringLiteral("korvane " KORVANE_VERSION);
}

// Uses no Qt, so it can run before an application object exists. Order matters: "-h --" gives
// true, "-- -h" gives false.
bool asks_for_help_or_version(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0)
            return false;  // files from here on
        for (const char* flag : {"-h", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(a, flag) == 0)
                return true;
    }
    return false;
}

// A value is the exit status; nullopt means that start-up goes on. Usage errors are printed but do
// not end the run, and help wins when both flags are set.
std::optional<int> print_early_answers(const CommandLine& cl, std::FILE* out, std::FILE* err) {
    for (const QString& line : cl.usage_errors)
        std::fprintf(err, "%s\n", line.toLocal8Bit().constData());
    if (cl.show_help) {
        std::fputs(cl.help_text.toLocal8Bit().constData(), out);
        return 0;
    }
    if (cl.show_version) {
        std::fprintf(out, "%s\n", version_text().toLocal8Bit().constData());
        return 0;
    }
    return std::nullopt;
}

// A handler left empty is skipped. Files are handed over before the refusals are shown, and both
// can happen in one start.
void apply_command_line(const CommandLine& cl, const i18n::Catalogue& cat,
                        const StartupHandlers& handlers) {
    switch (cl.action) {
    case StartAction::OpenInEditor:
        if (handlers.open_in_editor)
            handlers.open_in_editor(cl.files.front());
        break;
    case StartAction::AddToModifyTab:
        if (handlers.add_to_modify_tab)
            handlers.add_to_modify_tab(cl.files);
        break;
    case StartAction::Nothing:
        break;
    }
    if (!cl.refused.empty() && handlers.show_error)
        handlers.show_error(refused_files_message(cat, cl.refused));
}

}  // namespace korvane::cli
