// The preferences file: location, loading of damaged files, the written
// format and atomic saving. Every test runs with HOME in a temporary folder.
#include "resources/preferences.h"
#include "resources/json_file.h"
#include "support/file_size_limit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using korvane::prefs::Preferences;
namespace prefs = korvane::prefs;

// DEFAULTS with some keys replaced.
Preferences defaults_with(std::vector<std::pair<std::string, Preferences>> overrides) {
    // p is a copy, so the defaults themselves stay untouched. Assigning to a key that exists keeps
    // its place, and the result therefore has the same member order as a loaded file.
    Preferences p = prefs::DEFAULTS();
    for (auto& [key, value] : overrides)
        p[key] = value;
    return p;
}

// Points HOME and LOCALAPPDATA at a temporary folder before the settings paths are worked out, so
// the tests work on a throwaway file. A test that loads or saves must use this fixture, or it
// would touch the real settings of whoever runs it.
class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        // Both variables belong to the whole process, so the old values are taken before they are
        // overwritten and TearDown can put them back.
        saved_home_ = qgetenv("HOME");
        saved_local_ = qgetenv("LOCALAPPDATA");
        qputenv("HOME", QFile::encodeName(home_.path()));
        qputenv("LOCALAPPDATA", QFile::encodeName(home_.path()));
        // The paths are computed by this call and then kept, so it has to come after the
        // environment is changed.
        prefs::init_config_paths();
        // Some tests delete the settings folder with all it holds. This check ends the test before
        // that can happen to a folder outside the temporary one.
        ASSERT_TRUE(config_dir().startsWith(home_.path())) << prefs::CONFIG_DIR();
    }
    // Only the environment is put back. The computed paths still point into the temporary folder
    // until init_config_paths() runs again.
    void TearDown() override {
        qputenv("HOME", saved_home_);
        qputenv("LOCALAPPDATA", saved_local_);
    }

    // Asked for again on each call and not stored, so that a test which recomputes the paths sees
    // the new ones.
    QString config_dir() const { return QString::fromStdString(prefs::CONFIG_DIR()); }
    QString config_file() const { return QString::fromStdString(prefs::CONFIG_FILE()); }

    // Creates the folder if needed and replaces the whole content. An ASSERT that fails in here
    // leaves this helper only, and the calling test goes on.
    void write_config(const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(config_dir()));
        QFile f(config_file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // A missing file and an empty one both give an empty array, so a test that cares about the
    // difference must check for existence itself.
    QByteArray read_config() const {
        QFile f(config_file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir home_;
    QByteArray saved_home_;
    QByteArray saved_local_;
};

// config_dir_for gets everything it depends on as arguments, so the Windows rows can be checked on
// any system and without the fixture.
TEST(ConfigDir, FollowsRunKindAndEnvironment) {
    struct Case {
        bool packaged;
        bool windows;
        // Used only when the run is both packaged and on Windows. If it is empty there, the folder
        // goes directly under the home folder, without .config. The other rows pass a value to
        // show that it is ignored.
        const char* local_app_data;
        const char* expected;
    } const cases[] = {
        {true, true, "C:/Users/ann/AppData/Local", "C:/Users/ann/AppData/Local/Korvane"},
        {true, true, "", "/home/ann/Korvane"},  // LOCALAPPDATA unset
        {true, false, "/elsewhere", "/home/ann/.config/korvane"},
        {false, false, "/elsewhere", "/home/ann/.config/tessary"},
        {false, true, "C:/Users/ann/AppData/Local", "/home/ann/.config/tessary"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(prefs::config_dir_for(c.packaged, c.windows, "/home/ann", c.local_app_data),
                  c.expected)
            << "packaged=" << c.packaged << " windows=" << c.windows;
    }
}

TEST_F(PrefsTest, PathsAreRecomputedFromHome) {
    EXPECT_EQ(prefs::CONFIG_FILE(), prefs::CONFIG_DIR() + "/preferences.json");
    QTemporaryDir other;
    // Moving HOME has no effect on the stored paths until the next call. TearDown restores the
    // variable afterwards, so this test need not.
    qputenv("HOME", QFile::encodeName(other.path()));
    prefs::init_config_paths();
    EXPECT_TRUE(config_dir().startsWith(other.path() + "/.config/"));
}

// The order counts as much as the names, because it is the order in which the file is written.
TEST_F(PrefsTest, DefaultsHoldTwelveKeysInFileOrder) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : prefs::DEFAULTS().items())
        keys.push_back(key);
    const std::vector<std::string> expected{
        "language", "theme",    "window_width", "window_height", "zoom_level",      "zoom_min",
        "zoom_max", "max_undo", "default_tab",  "last_directory", "compress_on_save",
        "recent_files"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(prefs::load_preferences(), prefs::DEFAULTS());  // no file yet
}

// What load returns for a hand-made or damaged file, and what the next save
// (of compress_on_save only) leaves on disk.
TEST_F(PrefsTest, DamagedFilesGiveDefaultsAndNextSaveRepairs) {
    // 100,000 levels lie beyond the parser's depth limit and 100 within it: the first text loses
    // the whole file, the second is kept as the value of theme.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    const QByteArray nested100 = QByteArray(100, '[') + QByteArray(100, ']');
    struct Case {
        const char* name;
        std::optional<QByteArray> content;  // nullopt: no file
        // Puts a folder where the file should be, so that neither reading nor replacing it can
        // work.
        bool path_is_folder;
        Preferences expected;
    } const cases[] = {
        {"missing", std::nullopt, false, prefs::DEFAULTS()},
        {"json list", "[1, 2, 3]", false, prefs::DEFAULTS()},
        {"broken json", "{\"language\": \"en\",", false, prefs::DEFAULTS()},
        {"empty file", "", false, prefs::DEFAULTS()},
        {"invalid utf-8", "{\"language\": \"en\", \"theme\": \"\xff\xfe\"}", false,
         prefs::DEFAULTS()},
        {"latin-1 folder name", "{\"last_directory\": \"/home/caf\xe9\"}", false,
         prefs::DEFAULTS()},
        {"NaN zoom", "{\"language\": \"en\", \"zoom_level\": NaN}", false, prefs::DEFAULTS()},
        {"zoom out of double range", "{\"language\": \"en\", \"zoom_level\": 1e999}", false,
         prefs::DEFAULTS()},
        {"nesting 100000 deep", "{\"language\": \"en\", \"theme\": " + deep + "}", false,
         prefs::DEFAULTS()},
        {"path is a folder", std::nullopt, true, prefs::DEFAULTS()},
        {"only language en", "{\"language\": \"en\"}", false,
         defaults_with({{"language", "en"}})},
        {"unknown key", "{\"colour\": \"red\", \"language\": \"en\"}", false,
         defaults_with({{"language", "en"}})},
        {"members in another order", "{\"zoom_level\": 2.5, \"window_width\": 1000}", false,
         defaults_with({{"window_width", 1000}, {"zoom_level", 2.5}})},
        {"wrong types kept as found",
         "{\"window_width\": \"wide\", \"window_height\": -40, \"zoom_level\": \"big\","
         " \"compress_on_save\": \"yes\", \"last_directory\": 7}",
         false,
         defaults_with({{"window_width", "wide"},
                        {"window_height", -40},
                        {"zoom_level", "big"},
                        {"compress_on_save", "yes"},
                        {"last_directory", 7}})},
        {"nesting 100 deep kept", "{\"theme\": " + nested100 + "}", false,
         defaults_with({{"theme", Preferences::parse(nested100.toStdString())}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the row before left behind, including any copy its save kept aside.
        QDir(config_dir()).removeRecursively();
        if (c.content)
            write_config(*c.content);
        if (c.path_is_folder) {
            // mkpath takes the file's full path here, so the folder itself is named
            // preferences.json.
            ASSERT_TRUE(QDir().mkpath(config_file()));
        }

        EXPECT_EQ(prefs::load_preferences(), c.expected);

        prefs::save_preferences({{"compress_on_save", false}});
        // The save must leave the folder in place. The changed value has nowhere to go, so loading
        // still gives the defaults.
        if (c.path_is_folder) {
            EXPECT_TRUE(QFileInfo(config_file()).isDir());
            EXPECT_EQ(prefs::load_preferences(), c.expected);
        } else {
            // A save is a load, a change of the given keys and a full rewrite. Values of the wrong
            // type such as "wide" therefore survive it, while unknown keys and damage are gone
            // from the file.
            Preferences after = c.expected;
            after["compress_on_save"] = false;
            EXPECT_EQ(read_config().toStdString(), prefs::format_preferences(after));
            EXPECT_EQ(prefs::load_preferences(), after);
        }
    }
}

// A damaged file may hold hand edits: the save that writes the defaults over
// it keeps it aside first, byte for byte, and says so once.
TEST_F(PrefsTest, DamagedFileIsKeptAsideBeforeASaveReplacesIt) {
    // Valid JSON apart from its depth, so the depth limit alone makes it count as damaged.
    const QByteArray deep = "{\"language\": \"en\", \"theme\": " + QByteArray(100000, '[') +
                            QByteArray(100000, ']') + "}";
    // The padding alone is MAX_BYTES long and the text around it takes the file over the limit.
    // The JSON itself is sound.
    const QByteArray large = "{\"language\": \"en\", \"pad\": \"" +
                             QByteArray(korvane::json_file::MAX_BYTES, 'x') + "\"}";
    struct Case {
        const char* name;
        QByteArray content;
        // False where the save has nothing to rescue: an empty file holds no edits, and the
        // content of a sound one is carried over by the save.
        bool kept;
    } const cases[] = {
        {"invalid utf-8", "{\"language\": \"en\", \"theme\": \"\xff\xfe\"}", true},
        {"too large", large, true},
        {"too deep", deep, true},
        {"NaN", "{\"language\": \"en\", \"zoom_level\": NaN}", true},
        {"a comma too many", "{\"language\": \"en\",}", true},
        {"a list", "[\"language\", \"en\"]", true},
        {"empty: nothing to keep", "", false},
        {"sound", "{\"language\": \"en\"}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both traces of an earlier row are removed, the copies in the folder and the pending
        // notice, so what is found after the save comes from this row.
        QDir(config_dir()).removeRecursively();
        (void)prefs::take_kept_aside_notice();
        write_config(c.content);

        prefs::save_preferences({{"compress_on_save", false}});
        // This list is used twice: now to find the copy, and after the second save to show that no
        // other one appeared.
        const QStringList aside = QDir(config_dir()).entryList({"preferences.json.bad-*"}, QDir::Files);
        const std::optional<QString> notice = prefs::take_kept_aside_notice();
        if (c.kept) {
            ASSERT_EQ(aside.size(), 1);
            // The suffix is eight digits, a hyphen and six digits. The folder was emptied first,
            // so no other copy can have claimed the name.
            EXPECT_TRUE(QRegularExpression("^preferences\\.json\\.bad-\\d{8}-\\d{6}$").match(aside[0]).hasMatch())
                << aside[0].toStdString();
            QFile kept(QDir(config_dir()).filePath(aside[0]));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            // Compared as bytes, because the invalid UTF-8 row would not survive a conversion to
            // text.
            EXPECT_EQ(kept.readAll(), c.content);
            ASSERT_TRUE(notice);
            // The notice is the full path of the copy, which a caller can show or open as it is.
            EXPECT_EQ(*notice, QDir(config_dir()).filePath(aside[0]));
            // Nothing is salvaged from the damaged file: its "en" is in the copy only, and the new
            // file holds the defaults plus the saved key.
            EXPECT_EQ(prefs::load_preferences(), defaults_with({{"compress_on_save", false}}));
        } else {
            EXPECT_TRUE(aside.isEmpty());
            EXPECT_FALSE(notice);
        }
        // Said once; the next save finds a sound file and keeps nothing more.
        prefs::save_preferences({{"zoom_level", 2.0}});
        EXPECT_FALSE(prefs::take_kept_aside_notice());
        EXPECT_EQ(QDir(config_dir()).entryList({"preferences.json.bad-*"}, QDir::Files), aside);
    }
}

// The two saves follow each other so closely that their time stamps will usually be equal. A name
// made from the time alone would then let the second copy overwrite the first, so a name already
// taken must lead to another one.
TEST_F(PrefsTest, KeptAsideCopiesNeverReplaceEachOther) {
    // Damaged twice within the same second: two copies, each intact.
    const QByteArray first = "{\"language\": \"en\", first hand edit";
    const QByteArray second = "{\"language\": \"en\", second hand edit";
    write_config(first);
    prefs::save_preferences({{"language", "fr"}});
    // The first save left a sound file, so it has to be damaged again for the second save to have
    // something to keep.
    write_config(second);
    prefs::save_preferences({{"language", "fr"}});
    QStringList contents;
    for (const QString& name : QDir(config_dir()).entryList({"preferences.json.bad-*"}, QDir::Files)) {
        QFile f(QDir(config_dir()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        contents << QString::fromUtf8(f.readAll());
    }
    // Sorting by content makes the comparison independent of how the copies are named.
    contents.sort();
    EXPECT_EQ(contents, (QStringList{QString::fromUtf8(first), QString::fromUtf8(second)}));
    // Two copies were made, but a single call uses up the notice and the next one finds nothing.
    EXPECT_TRUE(prefs::take_kept_aside_notice());
    EXPECT_FALSE(prefs::take_kept_aside_notice());
}

TEST_F(PrefsTest, DamagedFileBehindALinkIsKeptAsideAndTheLinkStays) {
    QTemporaryDir elsewhere;
    // The real file has the same name as the link but lives in another folder, so the two are easy
    // to confuse when changing this test.
    const QString real = elsewhere.filePath("preferences.json");
    const QByteArray damaged = "{\"language\": \"en\", \"zoom_level\": NaN}";
    QFile f(real);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(damaged);
    // Closing writes the buffered bytes out; without it the save could find an empty file, which
    // is not kept aside.
    f.close();
    ASSERT_TRUE(QDir().mkpath(config_dir()));
    ASSERT_TRUE(QFile::link(real, config_file()));

    prefs::save_preferences({{"language", "fr"}});
    // Replacing the link itself with a new file would cut the user's settings off from the place
    // where they are kept.
    EXPECT_TRUE(QFileInfo(config_file()).isSymLink());
    const std::optional<QString> notice = prefs::take_kept_aside_notice();
    ASSERT_TRUE(notice);
    // The copy is opened by the path in the notice, so the test does not depend on which of the
    // two folders it was put in.
    QFile kept(*notice);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    EXPECT_EQ(prefs::load_preferences(), defaults_with({{"language", "fr"}}));
}

// What is at the settings path may be anything a user or another program
// put there. Reading never blocks, never reads a device and never takes a
// file larger than a sane size; saving never replaces what is not a file.
TEST_F(PrefsTest, SpecialFilesGiveDefaultsAndOnlyRegularFilesAreReplaced) {
    // The pipe that one row links to lies outside the settings folder, so it survives the clearing
    // between rows and can be examined at the end.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString outside_fifo = elsewhere.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(outside_fifo).constData(), 0600), 0);
    // More than MAX_BYTES of sound JSON. It differs from the other kinds in being a regular file,
    // and so may be replaced.
    const QByteArray oversized = "{\"language\": \"en\", \"pad\": \"" +
                                 QByteArray(korvane::json_file::MAX_BYTES, 'x') + "\"}";
    enum class Kind { Fifo, LinkToDevZero, LinkToFifo, Oversized };
    struct Case {
        const char* name;
        Kind kind;
        // True only for the regular file. For the others the save must give up and leave the entry
        // as it was.
        bool replaced_by_save;
    } const cases[] = {
        {"fifo", Kind::Fifo, false},
        {"link to /dev/zero", Kind::LinkToDevZero, false},
        {"link to a fifo", Kind::LinkToFifo, false},
        {"file over the size limit", Kind::Oversized, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deleting a link removes the link and not what it leads to, so the outside pipe and
        // /dev/zero are untouched by this.
        QDir(config_dir()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(config_dir()));
        // The system calls below take the name in the file system's encoding, not as a QString.
        const QByteArray path = QFile::encodeName(config_file());
        switch (c.kind) {
        case Kind::Fifo:
            ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
            break;
        case Kind::LinkToDevZero:
            ASSERT_TRUE(QFile::link("/dev/zero", config_file()));
            break;
        case Kind::LinkToFifo:
            ASSERT_TRUE(QFile::link(outside_fifo, config_file()));
            break;
        case Kind::Oversized:
            write_config(oversized);
            break;
        }

        // There is no timeout here: if loading opened the pipe in the ordinary way, or read the
        // device to its end, the test would hang instead of failing.
        EXPECT_EQ(prefs::load_preferences(), prefs::DEFAULTS());
        // This function reads the settings file too, so it needs the same protection, and it falls
        // back to the home folder.
        EXPECT_EQ(prefs::get_initial_dir(), QDir::homePath());

        prefs::save_preferences({{"compress_on_save", false}});
        struct stat st {};
        // lstat looks at the entry itself, where stat would follow a link. A link that had been
        // swapped for a new file would show up as a regular file here.
        ASSERT_EQ(::lstat(path.constData(), &st), 0);
        if (c.replaced_by_save) {
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(prefs::load_preferences(), defaults_with({{"compress_on_save", false}}));
        } else {
            EXPECT_FALSE(S_ISREG(st.st_mode));
            // The change given to the save is lost in this case, since there is no regular file to
            // hold it.
            EXPECT_EQ(prefs::load_preferences(), prefs::DEFAULTS());
        }
    }
    struct stat st {};
    // stat follows links, and these last checks look at the targets: a save that wrote through the
    // link, or replaced what it leads to, would show here.
    ASSERT_EQ(::stat(QFile::encodeName(outside_fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::stat("/dev/zero", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The save has to find the file behind the link and write that one. Renaming a new file onto the
// settings path would put it in the place of the link.
TEST_F(PrefsTest, SaveWritesThroughALinkToARegularFile) {
    // A settings file kept elsewhere and linked in stays where it is.
    QTemporaryDir elsewhere;
    const QString real = elsewhere.filePath("preferences.json");
    QFile f(real);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"language\": \"en\"}");
    f.close();
    ASSERT_TRUE(QDir().mkpath(config_dir()));
    ASSERT_TRUE(QFile::link(real, config_file()));

    EXPECT_EQ(prefs::load_preferences(), defaults_with({{"language", "en"}}));
    prefs::save_preferences({{"zoom_level", 2.0}});
    EXPECT_TRUE(QFileInfo(config_file()).isSymLink());
    // Reads the file by its real path and not through the link, so the new content is shown to
    // have arrived where the settings are kept.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(),
              prefs::format_preferences(defaults_with({{"language", "en"}, {"zoom_level", 2.0}})));
}

// Repeated keys follow the rule of the JSON parser: z keeps its place before a and takes its last
// value, 3, and language, given twice, ends up as "de".
TEST_F(PrefsTest, ManyKeysAreReadAndHandWrittenOrderInsideValuesIsKept) {
    // Fifty thousand unknown members (seconds to read with a parser that
    // is quadratic in the members of an object) around the known ones.
    QByteArray text = "{\"theme\": {\"z\": 1, \"a\": 2, \"z\": 3}, ";
    for (int i = 0; i < 50000; ++i)
        text += "\"unknown" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    text += "\"language\": \"en\", \"language\": \"de\"}";
    // The text is about 1.03 million bytes. Over the limit it would be refused for its size and
    // the test would see only defaults.
    ASSERT_LE(text.size(), korvane::json_file::MAX_BYTES);
    write_config(text);

    const Preferences theme = Preferences::parse(R"({"z": 3, "a": 2})");
    const Preferences expected = defaults_with({{"language", "de"}, {"theme", theme}});
    EXPECT_EQ(prefs::load_preferences(), expected);
    // Saving an empty object changes no value but still rewrites the file, which is enough to drop
    // the unknown members.
    prefs::save_preferences(Preferences::object());
    const std::string written = read_config().toStdString();
    // The text is searched and not a parsed value, because it shows both the order inside theme
    // and the two extra spaces per level.
    EXPECT_NE(written.find("\"theme\": {\n    \"z\": 3,\n    \"a\": 2\n  },"), std::string::npos)
        << written;
    EXPECT_EQ(written.find("unknown"), std::string::npos);
}

// The exact text is the contract here: two spaces of indent, one member per line in the order of
// the defaults, whole decimals kept as 1.0 and no line break after the last brace. A change to a
// default value has to be made here too.
TEST_F(PrefsTest, SaveOverOnlyLanguageWritesAllTwelveKeysExactly) {
    write_config("{\"language\": \"en\"}");
    prefs::save_preferences(Preferences::object());
    EXPECT_EQ(read_config().toStdString(),
              "{\n"
              "  \"language\": \"en\",\n"
              "  \"theme\": \"dark\",\n"
              "  \"window_width\": 1300,\n"
              "  \"window_height\": 850,\n"
              "  \"zoom_level\": 1.0,\n"
              "  \"zoom_min\": 0.2,\n"
              "  \"zoom_max\": 4.0,\n"
              "  \"max_undo\": 50,\n"
              "  \"default_tab\": \"edit\",\n"
              "  \"last_directory\": null,\n"
              "  \"compress_on_save\": true,\n"
              "  \"recent_files\": []\n"
              "}");
}

TEST_F(PrefsTest, FirstSaveCreatesFolderAndChangesOnlyGivenKnownKeys) {
    // The folder must not exist yet, or the test would not show that the save creates it.
    ASSERT_FALSE(QFileInfo::exists(config_dir()));
    prefs::save_preferences({{"language", "en"},
                             {"window_width", 1024},
                             {"window_height", 700},
                             {"zoom_level", 1.2}});
    ASSERT_TRUE(QFileInfo(config_file()).isFile());
    const Preferences closed = defaults_with(
        {{"language", "en"}, {"window_width", 1024}, {"window_height", 700}, {"zoom_level", 1.2}});
    EXPECT_EQ(prefs::load_preferences(), closed);

    // The settings window's check box: the stored language and size stay.
    prefs::save_preferences({{"compress_on_save", false}, {"not_a_key", 1}});
    Preferences expected = closed;
    expected["compress_on_save"] = false;
    EXPECT_EQ(prefs::load_preferences(), expected);
    EXPECT_EQ(read_config().indexOf("not_a_key"), -1);
}

// A save starts from the file as it is now, not from values remembered since the last load or
// save. Otherwise the max_undo of 10 written by hand between the two saves would go back to 50.
TEST_F(PrefsTest, SaveTakesValuesChangedByHandSinceLastRead) {
    prefs::save_preferences({{"language", "en"}});
    write_config("{\"language\": \"en\", \"max_undo\": 10, \"extra\": true}");
    prefs::save_preferences({{"last_directory", "/data"}});
    EXPECT_EQ(prefs::load_preferences(),
              defaults_with({{"language", "en"}, {"max_undo", 10}, {"last_directory", "/data"}}));
    EXPECT_EQ(read_config().indexOf("extra"), -1);
}

// How one value is written, as the zoom_level member of the file.
TEST(PreferencesFormat, ValuesAreWrittenInTheirShortestExactForm) {
    struct Case {
        Preferences value;
        const char* text;
    } const cases[] = {
        {1.0, "1.0"},
        {0.2, "0.2"},
        {4.0, "4.0"},
        {1.5000000000000002, "1.5000000000000002"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123.456, "123.456"},
        {-2.5, "-2.5"},
        {-0.0, "-0.0"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {1300, "1300"},
        {-5, "-5"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {true, "true"},
        {false, "false"},
        {nullptr, "null"},
        {"big", "\"big\""},
        {"/home/zoë/Документы 📄", "\"/home/zoë/Документы 📄\""},
        {"a\"b\\c\nd\x01", "\"a\\\"b\\\\c\\nd\\u0001\""},
        {Preferences::array(), "[]"},
        {Preferences::object(), "{}"},
        {Preferences::parse(R"({"a": [1, 2.0], "b": {}})"),
         "{\n    \"a\": [\n      1,\n      2.0\n    ],\n    \"b\": {}\n  }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Preferences p = prefs::DEFAULTS();
        p["zoom_level"] = c.value;
        const std::string text = prefs::format_preferences(p);
        // The search includes the start of the next member, so the value has to match to its end:
        // "1" would not be found in a file that says "1.0".
        EXPECT_NE(text.find(std::string("\n  \"zoom_level\": ") + c.text + ",\n  \"zoom_min\""),
                  std::string::npos)
            << text;
        const Preferences back = Preferences::parse(text);
        // -0.0 and 0.0 compare equal here, so the minus sign is checked by the text above and not
        // by this line.
        EXPECT_EQ(back.at("zoom_level"), c.value);
        // The value alone is not enough: 1.0 written as "1" would read back as an integer and
        // still compare equal.
        EXPECT_EQ(back.at("zoom_level").is_number_float(), c.value.is_number_float());
    }
}

// The file stays readable at the cost of the one value, which comes back as null and is then
// replaced by its default in get_double's callers only if they use that reader.
TEST(PreferencesFormat, NonFiniteNumbersAreWrittenAsNull) {
    // Not valid JSON otherwise: the whole file would read as damaged.
    for (const double v : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        Preferences p = prefs::DEFAULTS();
        p["zoom_level"] = v;
        EXPECT_EQ(Preferences::parse(prefs::format_preferences(p)).at("zoom_level"), nullptr);
    }
}

// format_preferences applies this rule itself, so even a caller's partial map gives a complete
// file.
TEST(PreferencesFormat, MissingKeysAreFilledAndUnknownKeysDropped) {
    const Preferences partial{{"stray", 1}, {"language", "en"}};
    EXPECT_EQ(Preferences::parse(prefs::format_preferences(partial)),
              defaults_with({{"language", "en"}}));
}

// Fourteen steps of 0.2 from 1.0 make 3.8 on paper, but each addition rounds, and the sum ends
// slightly beside it. Written with too few digits, the zoom would come back as another number.
TEST_F(PrefsTest, ZoomReachedByStepsReadsBackIdentical) {
    double zoom = 1.0;
    for (int i = 0; i < 14; ++i)
        zoom += 0.2;
    ASSERT_NE(zoom, 3.8);  // the steps do not land on a short decimal
    prefs::save_preferences({{"zoom_level", zoom}});
    const Preferences loaded = prefs::load_preferences();
    // get<double>() would also convert an integer, so the stored kind is checked first.
    ASSERT_TRUE(loaded.at("zoom_level").is_number_float());
    // Exact equality is meant here; a tolerance would hide the lost digits this test looks for.
    EXPECT_EQ(loaded.at("zoom_level").get<double>(), zoom);
}

TEST_F(PrefsTest, NonAsciiFolderIsWrittenAsItself) {
    const std::string folder = "/home/zoë/Документы";
    prefs::save_preferences({{"last_directory", folder}});
    EXPECT_NE(read_config().toStdString().find("\"last_directory\": \"" + folder + "\""),
              std::string::npos);
    // An escaped name would load just as well, but a user could not read or edit it in the file.
    EXPECT_EQ(read_config().indexOf("\\u"), -1);
    EXPECT_EQ(prefs::get_initial_dir(), QString::fromStdString(folder));
}

// A save must either put the complete new file in place or leave the old one alone, so the new
// text cannot be written straight over the old.
TEST_F(PrefsTest, FailedWriteLeavesOldFileByteIdentical) {
    const QByteArray old = "{\"language\": \"en\"}";
    write_config(old);

    // Files may grow to 8 bytes only: the write of the new file stops short.
    {
        // The limit lasts until the end of this block, so the checks below run without it.
        korvane::testing::FileSizeLimit limit(8);
        // If the limit could not be set, the save would succeed and the checks below would fail
        // for the wrong reason.
        ASSERT_TRUE(limit.ok());
        prefs::save_preferences({{"language", "fr"}});
    }

    EXPECT_EQ(read_config(), old);
    // Hidden files are listed as well, so a half-written temporary file with a leading dot cannot
    // go unnoticed.
    EXPECT_EQ(QDir(config_dir()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"preferences.json"});
}

// Loading keeps wrong types as found, so these readers are where a value is checked. One that does
// not fit gives the key's default, and it is not moved to the nearest allowed value: a zoom of
// 100.0 with a top of 4.0 gives 1.0.
TEST(TypedReaders, WrongTypesAndOutOfRangeGiveTheDefault) {
    const auto with = [](const char* key, Preferences v) { return defaults_with({{key, v}}); };
    struct IntCase {
        // Read with a range of 200 to 20000 and a default of 1300. 1000.0 is accepted because it
        // is whole, and 1000.5 is not. 99999999999 does not fit an int and must be turned down
        // before any conversion could wrap it into the range.
        Preferences stored;
        int expected;
    } const widths[] = {
        {1000, 1000},        {"wide", 1300},   {-5, 1300},
        {0, 1300},           {1000.0, 1000},   {1000.5, 1300},
        {1e9, 1300},         {99999999999, 1300},
        {std::numeric_limits<std::uint64_t>::max(), 1300},
        {true, 1300},        {nullptr, 1300},  {Preferences::array({1000}), 1300},
    };
    for (const IntCase& c : widths)
        EXPECT_EQ(prefs::get_int(with("window_width", c.stored), "window_width", 200, 20000),
                  c.expected)
            << c.stored.dump();

    struct DoubleCase {
        // An integer is accepted where a double is wanted, so 2 gives 2.0. NaN needs care because
        // its comparisons with both ends of the range are false.
        Preferences stored;
        double expected;
    } const zooms[] = {
        {1.5, 1.5},
        {2, 2.0},
        {"big", 1.0},
        {std::nan(""), 1.0},
        {std::numeric_limits<double>::infinity(), 1.0},
        {100.0, 1.0},
        {-1.0, 1.0},
        {false, 1.0},
    };
    for (const DoubleCase& c : zooms)
        EXPECT_EQ(prefs::get_double(with("zoom_level", c.stored), "zoom_level", 0.2, 4.0),
                  c.expected)
            << c.stored.dump();

    EXPECT_FALSE(prefs::get_bool(with("compress_on_save", false), "compress_on_save"));
    // Only a real JSON boolean counts. "no" and 0 look like a refusal, yet both give the default,
    // which is true.
    EXPECT_TRUE(prefs::get_bool(with("compress_on_save", "no"), "compress_on_save"));
    EXPECT_TRUE(prefs::get_bool(with("compress_on_save", 0), "compress_on_save"));

    EXPECT_EQ(prefs::get_string(with("language", "en"), "language"), "en");
    EXPECT_EQ(prefs::get_string(with("language", 5), "language"), "fr");
    EXPECT_EQ(prefs::get_string(with("default_tab", nullptr), "default_tab"), "edit");
    // The default of last_directory is null and not a text, so the reader ends with an empty
    // string.
    EXPECT_EQ(prefs::get_string(with("last_directory", 5), "last_directory"), "");

    // A map without the key at all (a caller's own partial map).
    EXPECT_EQ(prefs::get_int(Preferences::object(), "max_undo", 1, 1000), 50);
    // Looking up a key in an array would be an error in the library, so the reader has to check
    // for an object first.
    EXPECT_EQ(prefs::get_string(Preferences::array(), "theme"), "dark");
}

// Unlike get_int, a whole number outside the range is moved to the nearest end here, so a very
// large setting keeps its sense of "as much as possible" and does not drop to the default of 50.
TEST(TypedReaders, ClampedWholeNumbersKeepTheirMeaningBeyondTheRange) {
    const auto with = [](Preferences v) { return defaults_with({{"max_undo", v}}); };
    struct Case {
        // Doubles count as whole numbers when they have no fraction, however large: 1e300 gives
        // the high end. Infinity is not a whole number and gives the default. The comparison with
        // the range must come before the conversion to int, which could not hold such values.
        Preferences stored;
        int expected;
    } const cases[] = {
        {10, 10},
        {0, 0},
        {-5, 0},  // below the range: the low end, not the default
        {2'000'000, 2'000'000},
        {99999999999, 1'000'000'000},  // beyond int: the high end
        {std::numeric_limits<std::uint64_t>::max(), 1'000'000'000},
        {std::numeric_limits<std::int64_t>::min(), 0},
        {3000000.0, 3'000'000},
        {-1e300, 0},
        {1e300, 1'000'000'000},
        // Not a whole number: the default.
        {2.5, 50},
        {std::nan(""), 50},
        {std::numeric_limits<double>::infinity(), 50},
        {"100", 50},
        {true, 50},
        {nullptr, 50},
        {Preferences::array({10}), 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(prefs::get_clamped_int(with(c.stored), "max_undo", 0, 1'000'000'000), c.expected)
            << c.stored.dump();
    // A missing key gives the default, not the low end of the range.
    EXPECT_EQ(prefs::get_clamped_int(Preferences::object(), "max_undo", 0, 100), 50);
}

// The rows rewrite the same file one after another, and each answer must follow the latest
// content, so a remembered value would fail from the second row on.
TEST_F(PrefsTest, InitialDirIsLastDirectoryElseHomeReadAfresh) {
    struct Case {
        QByteArray file;
        QString expected;
    } const cases[] = {
        {"{\"last_directory\": \"/srv/scans\"}", "/srv/scans"},
        {"{\"last_directory\": null}", QDir::homePath()},
        {"{\"last_directory\": \"\"}", QDir::homePath()},
        {"{\"last_directory\": 12}", QDir::homePath()},
        {"{\"last_directory\": [\"/srv\"]}", QDir::homePath()},
        {"{\"last_directory\": \"/srv/other\"}", "/srv/other"},
        {"not json", QDir::homePath()},
    };
    // If HOME were not in effect, the rows that expect the home folder would be compared with the
    // real one.
    ASSERT_EQ(QDir::homePath(), home_.path());
    for (const Case& c : cases) {
        write_config(c.file);
        EXPECT_EQ(prefs::get_initial_dir(), c.expected) << c.file.constData();
    }
    // This function works on a map it is given and reads no file. It answers with an empty string
    // when there is no folder, and the fallback to the home folder belongs to get_initial_dir.
    EXPECT_EQ(prefs::get_last_directory(defaults_with({{"last_directory", "/a"}})), "/a");
    EXPECT_EQ(prefs::get_last_directory(prefs::DEFAULTS()), "");
}

}  // namespace
