// The recent-files list in the preferences file: order, duplicates, the cap,
// hand-edited lists read entry by entry, and the rest of the file untouched.
#include "resources/recent_files.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <string>

namespace {

namespace prefs = korvane::prefs;
using prefs::Preferences;

// Both ends are included, so numbered(1, 3) gives /docs/1.pdf, /docs/2.pdf and /docs/3.pdf. A
// range whose end is below its start gives an empty list.
QStringList numbered(int from, int to) {
    QStringList list;
    for (int i = from; i <= to; ++i)
        list << QStringLiteral("/docs/%1.pdf").arg(i);
    return list;
}

class RecentFiles : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to write
    // preferences without a valid temporary home.
    void SetUp() override { ASSERT_TRUE(home_.isValid()); }

    // Writes the bytes as they stand, without going through save_preferences, so a test can start
    // from contents the program would not write itself. A failed ASSERT leaves only this helper:
    // the calling test is marked failed but carries on.
    void write_config(const QByteArray& bytes) {
        // mkpath also succeeds when the folder is already there, which lets one test call this
        // helper twice.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(prefs::CONFIG_DIR())));
        QFile f(QString::fromStdString(prefs::CONFIG_FILE()));
        // Truncate makes a second call replace the whole file, not just its first bytes. The file
        // is closed when f goes out of scope, so the bytes are on disk before the caller loads
        // them.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // The framework builds a new fixture object for each test, so a list saved by one test does
    // not show up in another.
    korvane::testing::TempHome home_;
};

// The newest entry comes first, so the cap cuts from the end: adding new.pdf to files 1 to 10
// leaves new.pdf and 1 to 9. The earlier copy has to go before the cap is applied. Adding 7.pdf to
// the same full list takes the old 7 out and leaves nine, so 10.pdf still fits.
TEST(RecentFilesList, AddingPutsFirstRemovesTheEarlierCopyAndKeepsTen) {
    struct Case {
        const char* name;
        QStringList before;
        QString added;
        QStringList after;
    } const cases[] = {
        {"into an empty list", {}, "/docs/a.pdf", {"/docs/a.pdf"}},
        {"a new file goes first", {"/docs/a.pdf"}, "/docs/b.pdf", {"/docs/b.pdf", "/docs/a.pdf"}},
        {"a file already listed moves first, once",
         {"/docs/a.pdf", "/docs/b.pdf", "/docs/c.pdf"},
         "/docs/c.pdf",
         {"/docs/c.pdf", "/docs/a.pdf", "/docs/b.pdf"}},
        {"the same file written another way is the same entry",
         {"/docs/a.pdf", "/docs/b.pdf"},
         "/docs/./old/../b.pdf",
         {"/docs/b.pdf", "/docs/a.pdf"}},
        {"the eleventh drops the oldest", numbered(1, 10), "/docs/new.pdf",
         QStringList{"/docs/new.pdf"} + numbered(1, 9)},
        {"a listed file in a full list drops nothing else", numbered(1, 10), "/docs/7.pdf",
         QStringList{"/docs/7.pdf"} + numbered(1, 6) + numbered(8, 10)},
        {"an empty path changes nothing", {"/docs/a.pdf"}, "", {"/docs/a.pdf"}},
        {"a path with a NUL changes nothing",
         {"/docs/a.pdf"},
         QString("/docs/b") + QChar(u'\0') + ".pdf",
         {"/docs/a.pdf"}},
        {"a path longer than any file system takes changes nothing",
         {"/docs/a.pdf"},
         "/" + QString(5000, 'x') + ".pdf",
         {"/docs/a.pdf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(prefs::with_recent_file(c.before, c.added), c.after);
    }
    // A relative path is taken from the current folder.
    EXPECT_EQ(prefs::with_recent_file({}, "rel.pdf"),
              QStringList{QDir::cleanPath(QDir::currentPath() + "/rel.pdf")});
}

TEST(RecentFilesList, RemovingTakesOutOnlyThatPath) {
    const QStringList list{"/docs/a.pdf", "/docs/b.pdf", "/docs/c.pdf"};
    EXPECT_EQ(prefs::without_recent_file(list, "/docs/b.pdf"),
              (QStringList{"/docs/a.pdf", "/docs/c.pdf"}));
    // This cleans to /docs/c.pdf, so the entry goes although the spelling differs. Removal must
    // compare paths in the same form in which adding stores them.
    EXPECT_EQ(prefs::without_recent_file(list, "/docs/x/../c.pdf"),
              (QStringList{"/docs/a.pdf", "/docs/b.pdf"}));
    // Neither a path that is not listed nor an empty one is an error; the list comes back equal.
    EXPECT_EQ(prefs::without_recent_file(list, "/docs/z.pdf"), list);
    EXPECT_EQ(prefs::without_recent_file(list, ""), list);
}

// What a hand-edited "recent_files" member reads as.
TEST(RecentFilesList, HandEditedValuesAreReadEntryByEntry) {
    // Two entries more than the cap of ten, with a comma before each entry but the first. Files 11
    // and 12 must be the ones dropped.
    std::string twelve = "[";
    for (int i = 1; i <= 12; ++i)
        twelve += (i > 1 ? ",\"/docs/" : "\"/docs/") + std::to_string(i) + ".pdf\"";
    twelve += "]";
    // The quotes are part of the JSON text. The path starts with a slash, so its length is the
    // only ground for skipping it.
    const std::string too_long = "\"/" + std::string(5000, 'x') + "\"";
    struct Case {
        const char* name;
        std::string json;  // the member's value
        QStringList read;
    } const cases[] = {
        {"absent", "", {}},
        {"null", "null", {}},
        {"a text, not a list", "\"/docs/a.pdf\"", {}},
        {"a number", "7", {}},
        {"an object", "{\"/docs/a.pdf\": true}", {}},
        {"empty list", "[]", {}},
        {"non-texts skipped",
         "[1, null, \"/docs/a.pdf\", true, [\"/docs/b.pdf\"], {\"p\": 1}, \"/docs/c.pdf\"]",
         {"/docs/a.pdf", "/docs/c.pdf"}},
        {"empty and relative texts skipped", "[\"\", \"a.pdf\", \"../b.pdf\", \"/docs/c.pdf\"]",
         {"/docs/c.pdf"}},
        {"a path beyond any file system's length skipped", "[" + too_long + ", \"/docs/a.pdf\"]",
         {"/docs/a.pdf"}},
        {"a NUL inside a text skipped", "[\"/docs/a\\u0000.pdf\", \"/docs/b.pdf\"]",
         {"/docs/b.pdf"}},
        {"duplicates kept once, in first place",
         "[\"/docs/a.pdf\", \"/docs/b.pdf\", \"/docs/./a.pdf\", \"/docs/b.pdf\"]",
         {"/docs/a.pdf", "/docs/b.pdf"}},
        {"too long: the first ten", twelve, numbered(1, 10)},
        {"non-ASCII kept", "[\"/home/zoë/Документы/отчёт.pdf\"]",
         {QString::fromUtf8("/home/zoë/Документы/отчёт.pdf")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Preferences p = prefs::DEFAULTS();
        // An empty text is not a JSON value, so it marks the case without the member. Erasing also
        // removes a default that may stand under that key.
        if (c.json.empty())
            p.erase("recent_files");
        else
            p["recent_files"] = Preferences::parse(c.json);
        // Entries are cleaned before they are compared, so /docs/./a.pdf counts as a second
        // /docs/a.pdf. Unlike an add, reading leaves a repeated entry at its first place.
        EXPECT_EQ(prefs::recent_files_of(p), c.read);
    }
    // Preferences whose root is a list have no members at all and must read as empty, not throw.
    EXPECT_TRUE(prefs::recent_files_of(Preferences::array()).isEmpty());
}

TEST_F(RecentFiles, AreKeptInThePreferencesFileBesideTheOtherKeys) {
    EXPECT_TRUE(prefs::load_recent_files().isEmpty());  // no file yet
    prefs::save_preferences({{"language", "en"}, {"last_directory", "/docs"}});
    prefs::add_recent_file("/docs/a.pdf");
    prefs::add_recent_file("/docs/b.pdf");
    // The list goes from [a] to [b, a] to [a, b]: the second add of a.pdf moves it instead of
    // listing it twice.
    prefs::add_recent_file("/docs/a.pdf");
    EXPECT_EQ(prefs::load_recent_files(), (QStringList{"/docs/a.pdf", "/docs/b.pdf"}));
    prefs::remove_recent_file("/docs/a.pdf");
    EXPECT_EQ(prefs::load_recent_files(), QStringList{"/docs/b.pdf"});

    // The other keys are as they were, and a save of another key keeps the list.
    const Preferences p = prefs::load_preferences();
    EXPECT_EQ(p.at("language"), "en");
    EXPECT_EQ(p.at("last_directory"), "/docs");
    // Only the zoom level is passed, so saving has to merge into the file's present contents;
    // writing just the given keys would lose the list.
    prefs::save_preferences({{"zoom_level", 2.0}});
    EXPECT_EQ(prefs::load_recent_files(), QStringList{"/docs/b.pdf"});
}

TEST_F(RecentFiles, ADamagedListIsCleanedByTheNextAddAndNothingElseChanges) {
    write_config(R"({"language": "en", "recent_files": [3, "", "/docs/a.pdf", "/docs/a.pdf",
                     {"x": 1}, "/docs/b.pdf"]})");
    // The stored list reads as a.pdf and b.pdf once the number, the empty text, the repeat and the
    // object are dropped. The add then writes c.pdf in front of those two.
    prefs::add_recent_file("/docs/c.pdf");
    const Preferences p = prefs::load_preferences();
    // Compares the stored member itself. Going through load_recent_files would clean the list
    // while reading and hide leftovers in the file.
    EXPECT_EQ(p.at("recent_files"), Preferences::parse(R"(["/docs/c.pdf", "/docs/a.pdf", "/docs/b.pdf"])"));
    EXPECT_EQ(p.at("language"), "en");

    // A list that is not a list at all is replaced by a sound one.
    write_config(R"({"recent_files": "/docs/a.pdf"})");
    prefs::add_recent_file("/docs/d.pdf");
    EXPECT_EQ(prefs::load_preferences().at("recent_files"), Preferences::parse(R"(["/docs/d.pdf"])"));
}

TEST_F(RecentFiles, MenuEntriesSayWhichFilesAreStillThere) {
    const QString here = QDir(home_.path()).filePath("here.pdf");
    QFile f(here);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\n");
    f.close();
    const QString folder = home_.path();  // a folder is not a file to open
    // Adding does not ask whether the file exists; that is found out when the menu entries are
    // made.
    prefs::add_recent_file(QDir(home_.path()).filePath("gone.pdf"));
    prefs::add_recent_file(folder);
    prefs::add_recent_file(here);
    const std::vector<prefs::RecentFile> menu = prefs::recent_files_for_menu();
    // Fatal, because the lines below index three entries.
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].path, here);
    EXPECT_TRUE(menu[0].exists);
    // Entries hold the cleaned path, so the expected value is cleaned as well.
    EXPECT_EQ(menu[1].path, QDir::cleanPath(folder));
    EXPECT_FALSE(menu[1].exists);
    EXPECT_FALSE(menu[2].exists);
}

}  // namespace
