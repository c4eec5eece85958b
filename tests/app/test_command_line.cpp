// The command line: what each list of arguments asks for, which files are
// refused and why, what is printed, and how the window is asked to act.
#include "app/command_line.h"
#include "support/pdf_fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace korvane::cli {
namespace {

// Checks the path from an argument list to what the program does with it. Parsing sorts the
// arguments into an action, accepted files, refused files and usage errors; one later step prints
// early answers and may give an exit status, another turns the action and the refusals into calls
// on the window. The tests take these steps apart, feeding parsed or hand-made values to each and
// capturing output in temporary files or recorded calls. Tests that need real paths share a
// fixture folder, the others run without it.
const i18n::Catalogue& french() { return i18n::TRANSLATIONS().at("fr"); }
const i18n::Catalogue& english() { return i18n::TRANSLATIONS().at("en"); }

// Gives each test a fresh folder with one entry for each kind of path the checks tell apart: good
// PDFs, misplaced headers, other contents, a folder, a FIFO and links. A test that needs a further
// file adds it to the same folder.
class CommandLineFiles : public ::testing::Test {
protected:
    // The assertions are fatal, and a fatal failure here keeps the test body from running, so no
    // test works on a half-filled folder.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const QByteArray pdf = test::make_text_pdf({{72, 700, 12, "Hello"}});
        ASSERT_TRUE(test::write_file(path("a.pdf"), pdf));
        ASSERT_TRUE(test::write_file(path("b.pdf"), pdf));
        ASSERT_TRUE(test::write_file(path("--dashed.pdf"), pdf));
        // Some bytes before the header, as some producers write.
        ASSERT_TRUE(test::write_file(path("junk_first.pdf"), QByteArray(600, ' ') + pdf));
        // The header starts at byte 2000, past the first 1024 bytes, whereas the 600 spaces of
        // junk_first.pdf leave it inside them. The two files stand on either side of that limit.
        ASSERT_TRUE(test::write_file(path("header_too_late.pdf"), QByteArray(2000, ' ') + pdf));
        ASSERT_TRUE(test::write_file(path("empty.pdf"), QByteArray()));
        ASSERT_TRUE(test::write_file(path("notes.txt"), "Not a PDF at all.\n"));
        ASSERT_TRUE(test::write_file(path("letter.pdf"), test::make_not_a_pdf()));
        ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.pdf"));
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
        // check that simply opened this path would hang the test instead of failing it.
        ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.pdf")).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(path("a.pdf"), path("link.pdf")));
        // A symbolic link can be made without its target existing, so this succeeds although
        // nowhere.pdf is never written.
        ASSERT_TRUE(QFile::link(path("nowhere.pdf"), path("dangling.pdf")));
    }

    // Only joins the name to the folder; nothing is created or checked, so it also serves for
    // names that must be missing.
    QString path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    // Puts the program name in front, since the parser expects a whole argument list as main
    // receives it. Messages come from the French catalogue.
    CommandLine parse(const QStringList& args) {
        return parse_command_line(QStringList{"korvane"} + args, french());
    }

    // Removes the folder and its contents when the fixture is destroyed, after each test.
    QTemporaryDir dir_;
};

TEST_F(CommandLineFiles, EachArgumentListGivesItsAction) {
    struct Case {
        const char* name;
        QStringList args;
        StartAction action;
        QStringList files;
        std::vector<FileProblem> refused;
        // Defaults to 0 so that only the row with an unknown option has to state a count.
        int usage_errors = 0;
    };
    const QString a = path("a.pdf"), b = path("b.pdf");
    // The action follows how many distinct paths were given, not how many were accepted: a missing
    // file plus b.pdf leaves one file but still goes to the Modify tab. The same file spelt two
    // ways counts once and opens in the Editor, and an option does not count as a path. With no
    // accepted file the action is Nothing.
    const Case cases[] = {
        {"nothing", {}, StartAction::Nothing, {}, {}},
        {"one PDF opens in the Editor", {a}, StartAction::OpenInEditor, {a}, {}},
        {"two PDFs go to the Modify tab", {a, b}, StartAction::AddToModifyTab, {a, b}, {}},
        {"order kept", {b, a}, StartAction::AddToModifyTab, {b, a}, {}},
        {"the same file twice is one file", {a, dir_.path() + "/./a.pdf"}, StartAction::OpenInEditor,
         {a}, {}},
        {"a file: URL", {QUrl::fromLocalFile(a).toString()}, StartAction::OpenInEditor, {a}, {}},
        {"a link to a PDF", {path("link.pdf")}, StartAction::OpenInEditor, {path("link.pdf")}, {}},
        {"header after some bytes", {path("junk_first.pdf")}, StartAction::OpenInEditor,
         {path("junk_first.pdf")}, {}},
        {"missing file", {path("missing.pdf")}, StartAction::Nothing, {}, {FileProblem::NotFound}},
        {"dangling link", {path("dangling.pdf")}, StartAction::Nothing, {}, {FileProblem::NotFound}},
        {"empty argument", {""}, StartAction::Nothing, {}, {FileProblem::NotFound}},
        {"folder", {path("folder.pdf")}, StartAction::Nothing, {}, {FileProblem::Directory}},
        {"text file", {path("notes.txt")}, StartAction::Nothing, {}, {FileProblem::NotPdf}},
        {"not a PDF named .pdf", {path("letter.pdf")}, StartAction::Nothing, {}, {FileProblem::NotPdf}},
        {"empty file", {path("empty.pdf")}, StartAction::Nothing, {}, {FileProblem::NotPdf}},
        {"header beyond the first kilobyte", {path("header_too_late.pdf")}, StartAction::Nothing, {},
         {FileProblem::NotPdf}},
        {"a FIFO is refused without blocking", {path("pipe.pdf")}, StartAction::Nothing, {},
         {FileProblem::NotPdf}},
        {"good and bad: the good go to the Modify tab",
         {a, path("missing.pdf"), path("folder.pdf"), path("notes.txt")},
         StartAction::AddToModifyTab,
         {a},
         {FileProblem::NotFound, FileProblem::Directory, FileProblem::NotPdf}},
        {"two given, one good: still the Modify tab", {path("missing.pdf"), b},
         StartAction::AddToModifyTab, {b}, {FileProblem::NotFound}},
        {"an unknown option is told and the files still count", {"--bogus", a},
         StartAction::OpenInEditor, {a}, {}, 1},
        {"a file named like an option after --", {"--", path("--dashed.pdf")},
         StartAction::OpenInEditor, {path("--dashed.pdf")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine cl = parse(c.args);
        EXPECT_EQ(cl.action, c.action);
        EXPECT_EQ(cl.files, c.files);
        // Keeps only the reasons, in the order the parser recorded them, so the table need not
        // repeat the refused paths.
        std::vector<FileProblem> refused;
        for (const RefusedFile& r : cl.refused)
            refused.push_back(r.problem);
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(cl.usage_errors.size(), c.usage_errors) << cl.usage_errors.join('\n').toStdString();
        EXPECT_FALSE(cl.show_help);
        EXPECT_FALSE(cl.show_version);
    }
}

TEST_F(CommandLineFiles, RelativePathsAreTakenFromTheCurrentFolder) {
    // The current folder belongs to the whole process, so it is put back right after parsing and
    // before any expectation. The results must therefore already be absolute paths, not names
    // resolved later.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    const CommandLine cl = parse({"a.pdf", "./b.pdf"});
    QDir::setCurrent(before);
    EXPECT_EQ(cl.action, StartAction::AddToModifyTab);
    EXPECT_EQ(cl.files, (QStringList{path("a.pdf"), path("b.pdf")}));
}

TEST_F(CommandLineFiles, AFileThatCannotBeReadIsRefusedAsUnreadable) {
    // A regular file whose first bytes fail to read: this process's memory
    // at address 0, never mapped.
    if (QFileInfo("/proc/self/mem").isFile()) {
        // Comes before the root check below because this failure does not depend on permissions
        // and so can be tested as root too. The surrounding condition passes over systems without
        // this file.
        EXPECT_EQ(check_pdf_file("/proc/self/mem"), FileProblem::Unreadable);
    }
    if (::geteuid() == 0)
        GTEST_SKIP() << "run as root: every file's permissions let it be read";
    const QString locked = path("locked.pdf");
    ASSERT_TRUE(QFile::copy(path("a.pdf"), locked));
    // With no permission bits left, opening fails even for the owner. The expectation that follows
    // is not fatal, so the mode is restored whether or not it holds.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    EXPECT_EQ(check_pdf_file(locked), FileProblem::Unreadable);
    ::chmod(QFile::encodeName(locked).constData(), 0600);
}

TEST(CommandLine, HelpAndVersionAreAskedFor) {
    struct Case {
        QStringList args;
        bool help;
        bool version;
    } const cases[] = {
        {{"--help"}, true, false},     {{"-h"}, true, false},  {{"--help-all"}, true, false},
        {{"--version"}, false, true}, {{"-v"}, false, true},
        {{"--version", "a.pdf"}, false, true},
    };
    // These rows run without the fixture, so a.pdf is just a word here; what counts is that a file
    // beside the option neither hides the request nor adds a usage error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CommandLine cl = parse_command_line(QStringList{"korvane"} + c.args, french());
        EXPECT_EQ(cl.show_help, c.help);
        EXPECT_EQ(cl.show_version, c.version);
        EXPECT_TRUE(cl.usage_errors.isEmpty());
    }
    // The help names the files argument and speaks the catalogue's language.
    const CommandLine fr = parse_command_line({"korvane", "--help"}, french());
    EXPECT_TRUE(fr.help_text.contains("[FILE…]")) << fr.help_text.toStdString();
    // (Long descriptions are wrapped onto indented lines.)
    EXPECT_TRUE(fr.help_text.simplified().contains(QString::fromStdString(french().at("cli_files"))))
        << fr.help_text.toStdString();
    // The same arguments with the other catalogue show that the help text follows the catalogue
    // passed in, not a global language.
    const CommandLine en = parse_command_line({"korvane", "--help"}, english());
    EXPECT_TRUE(en.help_text.contains(QString::fromStdString(english().at("cli_description"))));
}

TEST(CommandLine, HelpOrVersionIsSeenBeforeTheWindowSystemIsReached) {
    struct Case {
        std::vector<std::string> args;
        bool asks;
    } const cases[] = {
        {{}, false},
        {{"a.pdf"}, false},
        {{"--help"}, true},
        {{"a.pdf", "-h"}, true},
        {{"--version"}, true},
        {{"-v"}, true},
        {{"--", "--help"}, false},  // a file of that name
        {{"--helpme"}, false},
    };
    for (const Case& c : cases) {
        // The strings must all be in place before their addresses are taken: a later insertion
        // could reallocate the vector and leave argv pointing at freed memory. Unlike main's
        // array, argv gets no closing null pointer, so the function must rely on the count alone.
        std::vector<std::string> storage{"korvane"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& s : storage)
            argv.push_back(s.data());
        EXPECT_EQ(asks_for_help_or_version(int(argv.size()), argv.data()), c.asks)
            << (c.args.empty() ? "" : c.args.back());
    }
}

// What print_early_answers writes to each stream, and the exit status.
struct Printed {
    std::string out, err;
    // Empty means there is no reason to exit and the start goes on; a value is the status to end
    // with.
    std::optional<int> status;
};
// Runs print_early_answers on two temporary files and reads them back, so the text can be compared
// without touching the real standard streams. The files vanish when closed.
Printed print(const CommandLine& cl) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Printed p;
    p.status = print_early_answers(cl, out, err);
    // The pairs hold pointers to the members of p, so appending through text fills the result
    // itself although the pairs are copies.
    for (auto [file, text] : {std::pair{out, &p.out}, std::pair{err, &p.err}}) {
        // Going back to the start is also what C requires between writing to a stream and reading
        // from it.
        std::rewind(file);
        char buf[4096];
        std::size_t n;
        // Reads until a round yields nothing, so output longer than the buffer is kept whole: 5000
        // bytes arrive as 4096 and then 904.
        while ((n = std::fread(buf, 1, sizeof buf, file)) > 0)
            text->append(buf, n);
        std::fclose(file);
    }
    return p;
}

TEST(CommandLine, HelpAndVersionPrintAndEndMisuseIsOneLineOnStandardError) {
    const Printed version = print(parse_command_line({"korvane", "--version"}, french()));
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, version_text().toStdString() + "\n");
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test; a match further on gives npos.
    EXPECT_EQ(version.out.rfind("korvane ", 0), 0u);
    EXPECT_TRUE(version.err.empty());

    const Printed help = print(parse_command_line({"korvane", "--help"}, french()));
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_NE(help.out.find("FILE"), std::string::npos);

    const Printed misuse = print(parse_command_line({"korvane", "--bogus", "-x"}, english()));
    EXPECT_EQ(misuse.status, std::nullopt);  // the window opens all the same
    EXPECT_TRUE(misuse.out.empty());
    EXPECT_EQ(misuse.err,
              "korvane: unknown option '--bogus' (see korvane --help)\n"
              "korvane: unknown option '-x' (see korvane --help)\n");

    const Printed plain = print(parse_command_line({"korvane"}, french()));
    EXPECT_EQ(plain.status, std::nullopt);
    EXPECT_TRUE(plain.out.empty() && plain.err.empty());
}

TEST(CommandLine, RefusedFilesAreNamedInOneMessageWithTheirReasons) {
    const std::vector<RefusedFile> refused{{"/tmp/missing.pdf", FileProblem::NotFound},
                                           {"/tmp/folder", FileProblem::Directory},
                                           {"notes.txt", FileProblem::NotPdf},
                                           {"/root/locked.pdf", FileProblem::Unreadable}};
    EXPECT_EQ(refused_files_message(french(), refused),
              QString::fromUtf8("Ces fichiers n'ont pas été ouverts :\n"
                                "/tmp/missing.pdf : fichier introuvable\n"
                                "/tmp/folder : c'est un dossier, pas un fichier\n"
                                "notes.txt : ce n'est pas un fichier PDF\n"
                                "/root/locked.pdf : lecture impossible (vérifiez les droits du fichier)"));
    EXPECT_EQ(refused_files_message(english(), refused),
              "These files were not opened:\n"
              "/tmp/missing.pdf: file not found\n"
              "/tmp/folder: a folder, not a file\n"
              "notes.txt: not a PDF file\n"
              "/root/locked.pdf: cannot be read (check the file's permissions)");
    // A catalogue without the keys says it in French.
    EXPECT_EQ(refused_files_message(i18n::Catalogue{}, refused), refused_files_message(french(), refused));
    // An empty list gives an empty message without the heading, which lets a caller tell that
    // there is nothing to show.
    EXPECT_EQ(refused_files_message(french(), {}), QString());
    // A name holding "%2" is shown as it is.
    EXPECT_EQ(refused_files_message(english(), {{"/tmp/100%2.pdf", FileProblem::NotFound}}),
              "These files were not opened:\n/tmp/100%2.pdf: file not found");
}

TEST_F(CommandLineFiles, TheWindowIsAskedToOpenThenToShowTheRefusedFiles) {
    struct Call {
        std::string what;
        QStringList paths;
    };
    std::vector<Call> calls;
    // The handlers are matched by position: editor, modify, error. The first and last take the
    // same parameter type, so swapping them would still compile and only mix up the recorded
    // names. They refer to calls, which has to outlive them.
    const StartupHandlers handlers{
        [&](const QString& p) { calls.push_back({"editor", {p}}); },
        [&](const QStringList& ps) { calls.push_back({"modify", ps}); },
        [&](const QString& message) { calls.push_back({"error", {message}}); },
    };
    const QString a = path("a.pdf"), b = path("b.pdf");

    apply_command_line(parse({a}), french(), handlers);
    // Fatal on purpose: the lines below index into calls, which would be out of range if nothing
    // had been recorded.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, "editor");
    EXPECT_EQ(calls[0].paths, QStringList{a});

    calls.clear();
    // The refused file stands between two good ones, which shows that both are passed on in one
    // call with their order kept, and that the error comes after it.
    apply_command_line(parse({a, path("notes.txt"), b}), french(), handlers);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].what, "modify");
    EXPECT_EQ(calls[0].paths, (QStringList{a, b}));
    EXPECT_EQ(calls[1].what, "error");
    EXPECT_TRUE(calls[1].paths.front().contains(path("notes.txt")));

    calls.clear();
    apply_command_line(parse({path("missing.pdf")}), french(), handlers);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, "error");

    calls.clear();
    // With no arguments there is neither a file nor a refusal, so no handler may run, not even the
    // error one with an empty message.
    apply_command_line(parse({}), french(), handlers);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace korvane::cli
