// The built-in catalogues and the language files merged over them.
#include "resources/translations.h"

#include "resources/json_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace i18n = korvane::i18n;
using i18n::Catalogue;

// Drops the texts so that catalogues can be compared by keys alone. Comparing two results relies
// on both catalogues iterating in the same order.
std::vector<std::string> keys_of(const Catalogue& c) {
    std::vector<std::string> keys;
    for (const auto& [key, text] : c)
        keys.push_back(key);
    return keys;
}

// Returns a copy, so tests can change or store it without touching the built-in texts. A code
// without a built-in catalogue makes at() throw.
Catalogue builtin(const std::string& code) { return i18n::TRANSLATIONS().at(code); }

TEST(BuiltinCatalogue, BothLanguagesHoldTheSame202Keys) {
    // The literals are joined with nothing between them, so each piece but the last must end in a
    // space; otherwise its last key and the first key of the next piece would become one word.
    const std::string listed =
        "title tab_merge tab_edit loading save_changes unsaved_changes settings language "
        "language_fr language_en compress_on_save copyright copyright_by close open_pdf save "
        "save_as target_page add_section add_text add_censure censure_select censure_active "
        "shapes rect circle triangle line add_image properties color thickness filled delete "
        "bring_front send_back page_numbers pos_bottom_left pos_bottom_right pos_top_left "
        "pos_top_right add_page_numbers add_pdf remove clear_all merge delete_pages delete_hint "
        "doc_from_editor pages_grid page_card_name drop_page turn_right turn_left turn_half error success save_success save_pictures_left_out save_characters_replaced merge_success "
        "save_other_names_one save_other_names saving save_cancel interrupted_save_title interrupted_save_question "
        "interrupted_save_kept err_restore_failed "
        "save_censor_checked_one save_censor_checked save_cleaned word_and cleaned_title cleaned_metadata cleaned_bookmarks_one cleaned_bookmarks cleaned_labels_one cleaned_labels cleaned_annotations_one cleaned_annotations cleaned_fields_one cleaned_fields cleaned_files_one cleaned_files cleaned_structure_one cleaned_structure save_words_left "
        "page_numbers_added "
        "choose_color err_pdf_open ocr_progress ocr_unavailable ocr_failed err_pdf_corrupt err_save_failed err_image_load "
        "err_merge_failed err_no_pages_merge shortcut_delete shortcut_undo shortcut_redo "
        "shortcut_save shortcut_open shortcut_copy shortcut_paste theme theme_dark theme_light "
        "page_num_position export export_images page export_done all_files open_for_delete "
        "keep_pages delete_selected pages_deleted pages_deleted_title restore shortcuts about "
        "about_text err_file_not_found "
        "save_cleaned_one save_cleaned_one_f save_cleaned_f save_words_short "
        "error_cause_no_such_file error_cause_permission error_cause_read_only "
        "error_cause_disk_full error_cause_damaged_pdf error_cause_damaged_pdf_unnamed "
        "error_cause_password error_cause_password_unnamed error_file error_details "
        "replace_editor_document open_refused open_refused_not_found open_refused_directory "
        "open_refused_not_pdf open_refused_unreadable picture_first_page recent_files "
        "recent_files_empty recent_file_missing cli_description cli_files cli_unknown_option "
        "recovery_title recovery_question recovery_question_one recovery_source_changed "
        "recovery_source_changed_no_copy recovery_source_missing recovery_source_missing_no_copy "
        "recovery_restore recovery_ignore recovery_discard recovery_pictures_lost recovery_unreadable "
        "recovery_off file_changed_title file_changed_question file_changed_overwrite "
        "file_changed_save_as file_changed_cancel prefs_kept_aside "
        "save_search_query save_search_count save_search_separator search_pattern_email search_pattern_phone search_pattern_iban search_pattern_card search_pattern_nir search_pattern_date search_pattern_web "
        "find_button find_placeholder find_case find_accents find_whole_words find_regex find_patterns find_previous find_next find_close "
        "find_invalid_regex find_no_text_one find_no_text find_unreadable_one find_unreadable find_incomplete_one find_incomplete find_results find_check_all find_censor_checked_one find_censor_checked";
    std::istringstream in(listed);
    // A Catalogue with empty texts, so that keys_of yields these keys in the same order as the
    // built-in ones.
    Catalogue expected_keys;
    for (std::string key; in >> key;)
        expected_keys[key];
    // A key listed twice is stored once and lowers this count, so the check also catches repeats
    // in the list above. A new key must be added to the list, to this number and to both
    // languages.
    ASSERT_EQ(expected_keys.size(), 202u);

    ASSERT_EQ(i18n::TRANSLATIONS().size(), 2u);
    for (const char* code : {"fr", "en"}) {
        SCOPED_TRACE(code);
        // Equality of the whole lists catches a missing key as well as an extra one.
        EXPECT_EQ(keys_of(builtin(code)), keys_of(expected_keys));
        // An empty text would reach the user as a blank, since tr_or uses its fallback only for a
        // missing key.
        for (const auto& [key, text] : builtin(code))
            EXPECT_FALSE(text.empty()) << key;
    }
}

TEST(BuiltinCatalogue, QuotedTextsAreExact) {
    struct Case {
        const char* code;
        const char* key;
        const char* text;
    } const cases[] = {
        {"fr", "title", "Korvane : Texte + Formes"},
        {"en", "title", "Korvane : Text + Shapes"},
        {"fr", "tab_edit", "🎨 ÉDITEUR STUDIO"},
        {"fr", "copyright_by", "Par "},
        {"en", "copyright_by", "By "},
        {"fr", "delete", "🗑️ Supprimer"},
        {"en", "delete", "🗑️ Delete"},
        {"fr", "add_image", "🖼 Image"},
        {"fr", "target_page", "Page cible:"},
        {"fr", "save_success", "Fichier sauvegardé !"},
        {"en", "save_changes", "Save changes?"},
        {"fr", "err_pdf_open", "Impossible d'ouvrir le PDF."},
        {"fr", "delete_hint", "Ajoutez des PDF puis supprimez les pages inutiles avec ✕."},
        {"en", "language_fr", "Français"},
        {"fr", "language_en", "English"},
        {"en", "shortcut_paste", "Paste"},
        {"fr", "replace_editor_document",
         "Les pages de l'onglet Modifier vont remplacer le document ouvert dans l'éditeur. "
         "Enregistrer les modifications d'abord ?"},
        {"fr", "recovery_question", "Restaurer le travail non enregistré sur « %1 » (%2 objets, %3) ?"},
        {"fr", "recovery_restore", "Restaurer"},
        {"fr", "recovery_ignore", "Ignorer"},
        {"fr", "recovery_discard", "Supprimer"},
        {"fr", "file_changed_overwrite", "Écraser"},
        {"fr", "file_changed_save_as", "Enregistrer sous…"},
        {"fr", "file_changed_cancel", "Annuler"},
        {"fr", "save_words_left",
         "Ces mots censurés se trouvent encore ailleurs dans le texte et ont été laissés dans "
         "les métadonnées : %1"},
    };
    // at() throws on a missing key, which fails the test instead of comparing with an empty text.
    for (const Case& c : cases)
        EXPECT_EQ(builtin(c.code).at(c.key), c.text) << c.code << " " << c.key;

    // Only two properties of the notice are fixed here: it contains the program's name and stays
    // on one line. The rest of the wording may change.
    for (const char* code : {"fr", "en"}) {
        const std::string notice = builtin(code).at("copyright");
        EXPECT_NE(notice.find("Korvane"), std::string::npos) << code;
        EXPECT_EQ(notice.find('\n'), std::string::npos) << code;
    }
}

// Language files in a temporary folder; nothing else is in it.
class LanguageFileTest : public ::testing::Test {
protected:
    // The language folder is a setting of the whole process. The current one has to be read before
    // it is replaced, or TearDown would have nothing to go back to.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        saved_ = i18n::LANG_DIR();
        i18n::set_lang_dir_for_testing(dir_.path().toStdString());
    }
    // Runs after a failed test body too, so later tests do not look in a folder that has been
    // deleted.
    void TearDown() override { i18n::set_lang_dir_for_testing(saved_); }

    // The code becomes the file name, so "en" writes en.json in the temporary folder. Truncate
    // lets a test replace an earlier file, and f is closed on return, so the next lookup sees the
    // full contents.
    void write_lang(const std::string& code, const QByteArray& bytes) {
        QFile f(dir_.filePath(QString::fromStdString(code + ".json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // The cases of one test share a single folder, so it is emptied between them. The filter has
    // to name special files and hidden ones explicitly, because entryList leaves them out by
    // default.
    void clear_dir() {
        // System: FIFOs, devices and broken links.
        for (const QString& name :
             QDir(dir_.path()).entryList(QDir::Files | QDir::Dirs | QDir::System |
                                         QDir::Hidden | QDir::NoDotAndDotDot)) {
            QFileInfo info(dir_.filePath(name));
            // QFile::remove does not delete folders, hence the two ways. For a link to a device it
            // removes the link and leaves the device alone.
            if (info.isDir())
                QDir(info.filePath()).removeRecursively();
            else
                QFile::remove(info.filePath());
        }
    }

    QTemporaryDir dir_;
    std::string saved_;
};

// Builds an expected result: texts in over win, and keys that base lacks are added. With one
// "save" text the 202 French or English keys stay 202; with "greeting" there are 203. base is
// taken by value, so the caller's catalogue is unchanged.
Catalogue with(Catalogue base, const Catalogue& over) {
    for (const auto& [key, text] : over)
        base[key] = text;
    return base;
}

TEST_F(LanguageFileTest, FilesMergeOverTheBuiltInCatalogue) {
    // The brackets balance, so this is valid JSON and only its depth is unusual. A list is no
    // text, so the built-in catalogue is expected in any case; the case also requires the lookup
    // to survive the nesting and return.
    const QByteArray deep = "{\"save\": " + QByteArray(5000, '[') + QByteArray(5000, ']') + "}";
    struct Case {
        const char* name;
        // Kept apart from the code asked for, so that a file for one language can be checked
        // against a lookup in another.
        std::string file_code;              // empty: no file
        QByteArray content;
        std::string code;                   // asked for
        Catalogue expected;
    } const cases[] = {
        {"no files, French", "", "", "fr", builtin("fr")},
        {"no files, English", "", "", "en", builtin("en")},
        {"only save in en.json", "en", R"({"save": "💾 Store"})", "en",
         with(builtin("en"), {{"save", "💾 Store"}})},
        {"en.json does not touch French", "en", R"({"save": "💾 Store"})", "fr", builtin("fr")},
        {"empty object", "fr", "{}", "fr", builtin("fr")},
        {"broken json", "fr", R"({"save": "x",)", "fr", builtin("fr")},
        {"json list", "fr", R"(["save", "x"])", "fr", builtin("fr")},
        {"json text", "fr", R"("save")", "fr", builtin("fr")},
        {"not utf-8", "fr", "{\"save\": \"Enregistr\xe9\"}", "fr", builtin("fr")},
        {"nesting 5000 deep", "fr", deep, "fr", builtin("fr")},
        {"unknown code without file", "", "", "de", builtin("fr")},
        {"empty code", "", "", "", builtin("fr")},
        {"code with file but no built-in", "de", R"({"save": "Speichern", "extra": "x"})", "de",
         {{"save", "Speichern"}, {"extra", "x"}}},
        {"key of the file's own", "fr", R"({"greeting": "Bonjour"})", "fr",
         with(builtin("fr"), {{"greeting", "Bonjour"}})},
        {"members that are not texts are skipped", "en",
         R"({"save": 5, "close": "Shut", "error": null, "merge": ["x"]})", "en",
         with(builtin("en"), {{"close", "Shut"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the file of the case before would still be there, and the cases meant to
        // run without a file would read it.
        clear_dir();
        if (!c.file_code.empty())
            write_lang(c.file_code, c.content);
        // The expected results follow a few rules. A file that cannot be read as a JSON object is
        // dropped whole, so the single byte E9, which is not valid UTF-8 there, costs the entire
        // file. A member that is not a text costs only itself. A code with neither file nor
        // built-in catalogue gives French, but "de" with a file gives just that file's two texts,
        // with no French beneath them.
        EXPECT_EQ(i18n::get_translations(c.code), c.expected);
    }
}

// A language file that is a FIFO, a link to a device or too large to be a
// catalogue counts as absent, like a damaged one, and never blocks a lookup.
TEST_F(LanguageFileTest, FilesThatAreNotSaneRegularFilesCountAsAbsent) {
    // All the cases create their file at this one path, the one a lookup of "en" reads.
    const QString en = dir_.filePath("en.json");
    struct Case {
        const char* name;
        // Reports whether the file could be made, since an ASSERT cannot be used inside a lambda
        // that returns a value.
        std::function<bool()> make;
    } const cases[] = {
        {"fifo", [&] { return ::mkfifo(QFile::encodeName(en).constData(), 0600) == 0; }},
        {"link to /dev/zero", [&] { return QFile::link("/dev/zero", en); }},
        {"link to /dev/urandom", [&] { return QFile::link("/dev/urandom", en); }},
        {"over the size limit",
         [&] {
             QFile f(en);
             // Well-formed JSON with a text for a known key, so size is the only reason to refuse
             // it. The wrapping adds 12 bytes, which makes the file MAX_BYTES + 12 long.
             const QByteArray big = "{\"save\": \"" +
                                    QByteArray(korvane::json_file::MAX_BYTES, 'x') + "\"}";
             return f.open(QIODevice::WriteOnly) && f.write(big) == big.size();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // mkfifo and link both fail when the path is taken, so the file of the case before must be
        // gone first.
        clear_dir();
        // A missing file also gives the built-in catalogue. If creating the file failed unnoticed,
        // the check below would pass without having tested anything.
        ASSERT_TRUE(c.make());
        // Opening a FIFO that has no writer blocks, and /dev/zero and /dev/urandom never come to
        // an end. The lookup therefore cannot simply open the path and read until the data runs
        // out.
        EXPECT_EQ(i18n::get_translations("en"), builtin("en"));
    }
}

TEST_F(LanguageFileTest, CodeOutsideTheFolderIsNotRead) {
    // A file beside the language folder must not be reachable by a code.
    QTemporaryDir outer;
    ASSERT_TRUE(QDir().mkpath(outer.filePath("lang")));
    // Replaces the folder chosen in SetUp for this test; TearDown still restores the one saved
    // there.
    i18n::set_lang_dir_for_testing(outer.filePath("lang").toStdString());
    QFile f(outer.filePath("evil.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"save": "evil"})");
    // Closing puts the text on disk before the lookup. With an empty file the test could pass even
    // if the path were followed.
    f.close();
    // Joined to the folder and ".json", this code would lead to evil.json one level up, which
    // exists. The result must be the French catalogue, as for an unknown code.
    EXPECT_EQ(i18n::get_translations("../evil"), builtin("fr"));
}

TEST_F(LanguageFileTest, FileIsReadAgainAtEveryLookup) {
    // The first lookup happens before there is a file, so a catalogue kept from this call would
    // show up as a wrong text in the next check.
    EXPECT_EQ(i18n::get_translations("en").at("save"), "💾 Save");
    write_lang("en", R"({"save": "Keep"})");
    EXPECT_EQ(i18n::get_translations("en").at("save"), "Keep");
    write_lang("en", "{}");
    // The file is still there but no longer holds the key. Getting the built-in text back also
    // shows that the earlier merge did not alter the built-in catalogue.
    EXPECT_EQ(i18n::get_translations("en").at("save"), "💾 Save");
}

// The shipped files may repeat built-in texts or leave them out, but a different text or an
// additional key fails here. A built-in text that is changed must therefore be changed in a file
// that repeats it.
TEST(ShippedLanguageFiles, DoNotChangeBuiltInTexts) {
    const std::string saved = i18n::LANG_DIR();
    const QString lang_dir = QDir(KORVANE_TEST_DATA_DIR "/../../lang").absolutePath();
    // Without the files the lookups would return the built-in texts and the test would pass for
    // nothing. Both checks come before the folder is switched, so stopping here leaves nothing to
    // restore.
    ASSERT_TRUE(QFile::exists(lang_dir + "/fr.json"));
    ASSERT_TRUE(QFile::exists(lang_dir + "/en.json"));
    i18n::set_lang_dir_for_testing(lang_dir.toStdString());
    EXPECT_EQ(i18n::get_translations("fr"), builtin("fr"));
    EXPECT_EQ(i18n::get_translations("en"), builtin("en"));
    // This test has no fixture to do it, so the folder is put back by hand. The two checks above
    // do not stop the test when they fail, so this line is still reached.
    i18n::set_lang_dir_for_testing(saved);
}

TEST(CatalogueLookup, FallbackOnlyWhenKeyIsMissing) {
    const Catalogue cat{{"error", "Erreur"}, {"empty", ""}};
    EXPECT_EQ(i18n::tr_or(cat, "error", "Fallback"), "Erreur");
    // The key is present, so its empty text is returned as it is; the fallback does not replace
    // it.
    EXPECT_EQ(i18n::tr_or(cat, "empty", "Fallback"), "");
    EXPECT_EQ(i18n::tr_or(cat, "loading", "Chargement..."), "Chargement...");
    EXPECT_EQ(i18n::tr(cat, "error"), "Erreur");
    // tr takes no fallback and returns the key itself, so a missing text shows up as a readable
    // name.
    EXPECT_EQ(i18n::tr(cat, "missing_key"), "missing_key");
    EXPECT_EQ(i18n::tr(builtin("fr"), "tab_merge"), QString::fromUtf8("📄 MODIFIER"));
}

}  // namespace
