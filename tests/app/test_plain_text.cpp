// Texts from a language file on disk are shown as written: markup in them
// is never drawn (no pictures read from a path, no links, no formatting).
#include "app/editor_app.h"
#include "resources/translations.h"
#include "support/temp_home.h"
#include "support/widget_lookup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <string>

using korvane::testing::widget;

using namespace korvane;

namespace {

// Writes a French language file full of markup into a temporary folder, points the translations at
// it, and checks that the windows and message boxes show those texts literally. The fixture must
// do this before a test builds its EditorApp, because the texts shown come from that file. One
// test walks the labels of the main and settings windows; the other opens modal boxes through
// read_modal_box, which inspects a box from inside its own event loop. The language folder is
// shared by the whole process, so TearDown puts the former one back.
const QString kPicture = R"(<img src="/etc/passwd">)";

class MarkupLanguageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        ASSERT_TRUE(lang_.isValid());
        // Kept before the folder is replaced, so that TearDown can restore it for tests that run
        // later in this process.
        saved_lang_dir_ = i18n::LANG_DIR();
        i18n::set_lang_dir_for_testing(lang_.path().toStdString());
        QFile f(lang_.filePath("fr.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QString json = QString(R"({
            "target_page": "<b>Page</b> %1",
            "thickness": "<i>Épaisseur</i>",
            "page_numbers": "<u>Numéros</u>",
            "loading": "<h1>Chargement</h1>",
            "settings": "<b>Paramètres</b>",
            "language": "<s>Langue</s>",
            "copyright": "<a href='https://example.org'>©</a> %1",
            "copyright_by": "<b>Par</b> ",
            "error": "<b>Erreur</b>",
            "err_pdf_open": "<img src='/etc/passwd'> <b>Impossible</b>",
            "success": "<b>Succès</b>",
            "save_changes": "<i>Enregistrer ?</i>",
            "unsaved_changes": "<b>Modifications</b> %1"
        })")
                                 .arg(QString(kPicture).replace("\"", "\\\""));
        // The accented letters need UTF-8. The file is flushed and closed when f goes out of
        // scope, before a test body reads it.
        f.write(json.toUtf8());
    }
    void TearDown() override { i18n::set_lang_dir_for_testing(saved_lang_dir_); }

    korvane::testing::TempHome home_;
    QTemporaryDir lang_;
    std::string saved_lang_dir_;
};

// Runs show, which opens a modal box, and reads the box while it is open.
struct SeenBox {
    // The defaults are values the tests reject, so a box that never opens or a label that is not
    // found cannot pass as plain text.
    bool shown = false;
    Qt::TextFormat format = Qt::AutoText;
    Qt::TextFormat label_format = Qt::AutoText;
    QString title;
    QString text;
    QString details;  // the box's detailed text, shown as plain text by the box
};
SeenBox read_modal_box(const std::function<void()>& show) {
    SeenBox seen;
    // The timer is queued before show() blocks and fires once the box's event loop runs. Capturing
    // seen by reference works because show() returns only after the box has been closed.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.shown = true;
        seen.format = box->textFormat();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.details = box->detailedText();
        // This is the name Qt gives the label that draws the box's text. Its format is read apart
        // from the box's own, so both the setting and the widget that draws are checked.
        if (auto* label = box->findChild<QLabel*>("qt_msgbox_label"))
            seen.label_format = label->textFormat();
        // Ends the box's event loop; without it show() would not return and the test would hang.
        box->done(QMessageBox::Cancel);
    });
    show();
    return seen;
}

TEST_F(MarkupLanguageFileTest, EveryLabelOfTheWindowsShowsPlainText) {
    EditorApp app;
    // The settings window and the loading text are opened before the search, so that their labels
    // exist when it runs.
    app.open_settings();
    ASSERT_TRUE(widget<QWidget>(app, "settings_window"));
    app.show_loading(i18n::tr(app.catalogue(), "loading"));

    for (QWidget* window : {static_cast<QWidget*>(&app), widget<QWidget>(app, "settings_window")}) {
        // The search also goes down through nested widgets. An empty result must fail, or the loop
        // below would check nothing and pass.
        const auto labels = window->findChildren<QLabel*>();
        ASSERT_FALSE(labels.isEmpty());
        for (const QLabel* label : labels)
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }

    // Drawn as written: the whole markup takes room, the picture is not read.
    const QString target = "<b>Page</b> " + kPicture;
    EXPECT_EQ(widget<QLabel>(app, "lbl_target_page")->text(), target);
    const QFontMetrics metrics(widget<QLabel>(app, "lbl_target_page")->font());
    // Drawn as rich text, the tags would take no room and the label would ask for less than the
    // width of the raw string.
    EXPECT_GE(widget<QLabel>(app, "lbl_target_page")->sizeHint().width(), metrics.horizontalAdvance(target));
    EXPECT_EQ(widget<QLabel>(app, "loading_label")->text(), QString("<h1>Chargement</h1>"));

    // Relabelled texts stay plain.
    app.set_language(app.language());
    EXPECT_EQ(widget<QLabel>(app, "lbl_target_page")->textFormat(), Qt::PlainText);
    EXPECT_EQ(widget<QLabel>(app, "lbl_target_page")->text(), target);
}

TEST_F(MarkupLanguageFileTest, MessageBoxesShowPlainText) {
    EditorApp app;
    // The error box gets a key and a fallback text. The expected text is the language file's entry
    // for that key, which shows that the fallback was not used; the details are passed through
    // unchanged.
    struct Case {
        const char* name;
        std::function<void()> show;
        QString title;
        QString text;
        QString details;
    } const cases[] = {
        {"error box",
         [&] { app.show_error("err_pdf_open", "Impossible d'ouvrir le PDF.", "<i>why</i>"); },
         "<b>Erreur</b>", "<img src='/etc/passwd'> <b>Impossible</b>", "<i>why</i>"},
        {"information box", [&] { app.show_info("<b>Succès</b>", "<b>Fichier</b>"); },
         "<b>Succès</b>", "<b>Fichier</b>", ""},
        {"closing question", [&] { app.ask_save_changes(); }, "<i>Enregistrer ?</i>",
         "<b>Modifications</b> " + kPicture, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SeenBox seen = read_modal_box(c.show);
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_EQ(seen.label_format, Qt::PlainText);
        EXPECT_EQ(seen.title, c.title);
        EXPECT_EQ(seen.text, c.text);
        EXPECT_EQ(seen.details, c.details);
    }
}

}  // namespace
