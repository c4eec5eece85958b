// The Editor's list commands and edit history, driven through the Editor with
// a recording window on a real (offscreen) canvas.
#include "editor/editor.h"
#include "support/temp_home.h"

#include "resources/preferences.h"
#include "support/fake_editor_ui.h"
#include "support/pdf_fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane {
namespace {

using testing::EditorHarness;

// The page text counts from 1 while page indexes count from 0, so index 1 reads "Page 2". n must
// not be negative: the cast to size_t would turn -1 into an enormous page count.
QByteArray pages_pdf(int n) {
    std::vector<test::FixturePage> pages(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        pages[static_cast<std::size_t>(i)].media = {0, 0, 300, 400};
        pages[static_cast<std::size_t>(i)].lines = {{30, 350, 12, "Page " + std::to_string(i + 1)}};
    }
    return test::make_pdf(pages);
}

// Returns copies in list order, so the result stays usable after the list changes, and comparing
// two results checks membership and stacking order at once.
std::vector<std::string> ids_of(const AnnotationList& list) {
    std::vector<std::string> ids;
    for (const Annotation& a : list)
        ids.push_back(a.id);
    return ids;
}

// A settings folder of its own for every test: the image command writes
// last_directory.
class CommandsTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test touches settings outside a
    // valid temporary home. The default harness has three pages and room for 50 snapshots.
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        make_harness(50);
    }
    void TearDown() override {
        h_.reset();
    }

    // Replaces the harness that SetUp made, for tests needing another undo limit or, with pages at
    // 0, no document. The ASSERT leaves just this helper, so a caller goes on after a failed load.
    void make_harness(int max_undo, int pages = 3) {
        // The old harness must go first. Assignment alone would build the new one while the old
        // was still alive.
        h_.reset();
        h_ = std::make_unique<EditorHarness>(1.0, max_undo);
        if (pages > 0) {
            ASSERT_TRUE(h_->load_bytes(pages_pdf(pages)));
        }
    }

    Editor& ed() { return *h_->editor; }
    testing::FakeEditorUi& ui() { return h_->ui; }
    Canvas& canvas() { return *h_->canvas; }

    // Puts the list in place as if it had been there since opening: no
    // history, no mark.
    void set_list(AnnotationList list, Selection selection = {}) {
        // Writing through the seam bypasses the commands, so no snapshot is taken and the list may
        // hold fixed ids, positions and styles chosen by the test.
        ed().test_seam().annotations() = std::move(list);
        ed().test_seam().selected_annot_ids() = std::move(selection);
        // Drops snapshots left by earlier loop rounds, so that expect_history counts from zero
        // after each set_list.
        ed().test_seam().history().clear();
        ed().set_document_modified(false);
        // The seam changes data without drawing. This redraw gives drawn() canvas items that match
        // the new list.
        ed().update_view();
    }

    // Looks for canvas items tagged "annot_" plus the id. One item is enough, since an object may
    // be drawn with several.
    bool drawn(const std::string& id) {
        return !canvas().items_with_tag(QStringLiteral("annot_") + QString::fromStdString(id)).empty();
    }

    // The mark is passed separately because the stack sizes do not determine it: undoing
    // everything leaves it set, and with an undo limit of 0 a change sets it while both stacks
    // stay empty.
    void expect_history(std::size_t undo, std::size_t redo, bool modified) {
        EXPECT_EQ(ed().history().undo_stack().size(), undo);
        EXPECT_EQ(ed().history().redo_stack().size(), redo);
        EXPECT_EQ(ed().document_modified(), modified);
    }

    // Uses EXPECT because the ASSERT macros need a void function. The caller therefore gets a path
    // even when saving failed. Reusing a name within one test overwrites the earlier file.
    QString write_png(const QString& name, int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(qRgb(10, 120, 200));
        const QString path = files_.filePath(name);
        EXPECT_TRUE(img.save(path, "PNG"));
        return path;
    }
    QString write_bytes(const QString& name, const QByteArray& bytes) {
        const QString path = files_.filePath(name);
        EXPECT_TRUE(test::write_file(path, bytes));
        return path;
    }

    // Members are destroyed in reverse order, so the harness below goes before both temporary
    // folders even without TearDown, and the settings home goes last.
    testing::TempHome home_;
    QTemporaryDir files_;
    std::unique_ptr<EditorHarness> h_;
};

// ---- Adding -----------------------------------------------------------------

TEST_F(CommandsTest, TargetPageTextChoosesThePageOfNewObjects) {
    // The text counts from 1 and the result from 0, held within the three pages: "2" gives 1, "99"
    // gives 2, "-4" gives 0. Surrounding spaces and a plus sign are accepted. Text that is not a
    // whole number falls back to the first page, so "2.0" gives 0 and not 1.
    struct Case {
        const char* text;
        int page;
    } cases[] = {
        {"1", 0}, {"2", 1}, {" 3 ", 2}, {"99", 2}, {"0", 0}, {"-4", 0},
        {"abc", 0}, {"", 0}, {"2.0", 0}, {"+2", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ui().target_page = c.text;
        EXPECT_EQ(ed().target_page(), c.page);
        // Checks the command as well as the query, so an add that worked out its page in some
        // other way would be noticed.
        ed().add_text_object();
        ASSERT_FALSE(ed().annotations().empty());
        EXPECT_EQ(ed().annotations().back().page, c.page);
    }
}

TEST_F(CommandsTest, EachAddAppendsOneObjectSelectsItAloneAndDrawsIt) {
    // A censor box has the same type and shape as a plain rectangle, so the flag is what tells
    // those two rows apart. Text has no shape at all, which is nullopt and not an empty string.
    struct Case {
        const char* name;
        std::function<void(Editor&)> add;
        std::string type;
        std::optional<std::string> shape;
        double x, y;
        bool censor;
    } cases[] = {
        {"text", [](Editor& e) { e.add_text_object(); }, "text", std::nullopt, 50, 50, false},
        {"rectangle", [](Editor& e) { e.add_shape_object(ShapeKind::Rectangle); }, "shape", "rectangle", 100, 100, false},
        {"circle", [](Editor& e) { e.add_shape_object(ShapeKind::Circle); }, "shape", "circle", 100, 100, false},
        {"triangle", [](Editor& e) { e.add_shape_object(ShapeKind::Triangle); }, "shape", "triangle", 100, 100, false},
        {"line", [](Editor& e) { e.add_shape_object(ShapeKind::Line); }, "shape", "line", 100, 100, false},
        {"censor", [](Editor& e) { e.add_censure_object(); }, "shape", "rectangle", 100, 100, true},
    };
    ui().target_page = "2";
    std::size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken as a copy before the add. It serves twice: as the unchanged front part of the new
        // list and as the expected content of the snapshot.
        const auto before = ids_of(ed().annotations());
        const int titles = ui().title_updates;
        c.add(ed());
        // The list is not reset between rows, so n is both the list size and the undo depth: after
        // the sixth add, six objects and six snapshots.
        ++n;
        ASSERT_EQ(ed().annotations().size(), n);
        const Annotation& a = ed().annotations().back();
        std::vector<std::string> earlier = ids_of(ed().annotations());
        // With the new id removed, the rest must equal the earlier ids in the same order, which
        // proves the object was appended and not inserted.
        earlier.pop_back();
        EXPECT_EQ(earlier, before);
        EXPECT_EQ(a.type, c.type);
        EXPECT_EQ(a.shape, c.shape);
        EXPECT_EQ(a.page, 1);
        EXPECT_EQ(a.x, c.x);
        EXPECT_EQ(a.y, c.y);
        EXPECT_EQ(a.is_censor_box(), c.censor);
        EXPECT_EQ(ed().selected_annot_ids(), Selection{a.id});
        expect_history(n, 0, true);
        // Asks for at least one more title update and leaves the exact number open, so extra
        // refreshes do not break the test.
        EXPECT_GT(ui().title_updates, titles);
        EXPECT_TRUE(drawn(a.id));
        // The snapshot is the list before the add.
        EXPECT_EQ(ids_of(ed().history().undo_stack().back()), before);
    }
}

TEST_F(CommandsTest, AddingLeavesCensorSelectionModeFirst) {
    ed().toggle_text_selection();
    ASSERT_TRUE(ed().censor_selection().active());
    ed().add_shape_object(ShapeKind::Circle);
    EXPECT_FALSE(ed().censor_selection().active());
    // The recorded value is optional. Comparing it with false also fails if the window was never
    // told about the button, which a plain falsy check would miss.
    EXPECT_EQ(ui().select_mode_button, std::optional<bool>(false));
    ASSERT_EQ(ed().annotations().size(), 1u);
    EXPECT_EQ(ed().selected_annot_ids(), Selection{ed().annotations().back().id});
    EXPECT_TRUE(canvas().items_with_tag(QStringLiteral("selectable_word")).empty());

    // The picture command leaves the mode before its dialog, even when the
    // dialog is then cancelled; nothing else happens.
    ed().toggle_text_selection();
    ASSERT_TRUE(ed().censor_selection().active());
    // With no answer queued, the recording window acts as a cancelled file dialog.
    ui().open_image_answers.clear();
    ed().add_image_object();
    EXPECT_FALSE(ed().censor_selection().active());
    EXPECT_EQ(ed().annotations().size(), 1u);
    // The one snapshot is the circle's. Neither toggling the mode nor the cancelled dialog adds
    // another.
    expect_history(1, 0, true);
}

TEST_F(CommandsTest, WithoutADocumentNothingIsAddedOrPasted) {
    // Replaces the three-page harness from SetUp with one that has no document loaded.
    make_harness(50, 0);
    // The clipboard and the dialog answer are both filled, so an empty clipboard or a cancelled
    // dialog cannot be the reason that nothing happens.
    ed().test_seam().clipboard_annotations() = {create_text_annotation(0)};
    const QString png = write_png("p.png", 20, 10);
    ui().open_image_answers = {png};
    ed().add_text_object();
    ed().add_shape_object(ShapeKind::Rectangle);
    ed().add_censure_object();
    ed().add_image_object();
    EXPECT_FALSE(ed().add_image_from_path(png));
    EXPECT_FALSE(ed().paste_annotations());
    EXPECT_TRUE(ed().annotations().empty());
    expect_history(0, 0, false);
    // The commands decline quietly: having no document is not reported as an error, even for the
    // picture command given a valid file.
    EXPECT_EQ(ui().error_count(), 0);
    // The dialog was never asked.
    EXPECT_EQ(ui().open_image_answers.size(), 1u);

    // A document without pages is refused at loading; the commands stay idle.
    EXPECT_FALSE(h_->load_bytes(test::make_zero_page_pdf()));
    ed().add_text_object();
    EXPECT_FALSE(ed().paste_annotations());
    EXPECT_TRUE(ed().annotations().empty());
    // With no pages to choose from, the target page is still 0 and not a negative index.
    EXPECT_EQ(ed().target_page(), 0);
}

// ---- Pictures ---------------------------------------------------------------

TEST_F(CommandsTest, PictureSizeBecomesPageUnitsWithTheLargerSideAtMost200) {
    // Sides are scaled by 200 / larger side, and smaller pictures are not enlarged. Fractions are
    // cut off, not rounded: 201 x 100 gives 100 * 200 / 201 = 99.5, so 99, and 334 x 100 gives
    // 59.88, so 59. A side never drops below 1: the height of 1000 x 1 would be 0.2 and becomes 1.
    struct Case {
        int w, h;
        double pw, ph;
    } cases[] = {
        {1000, 500, 200, 100}, {640, 480, 200, 150}, {201, 100, 200, 99},
        {150, 80, 150, 80},    {1000, 1, 200, 1},    {334, 100, 200, 59},
    };
    ui().target_page = "3";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // The size is part of the name so that each row has its own file. Annotations keep a path,
        // and a shared name would change the picture behind earlier ones.
        const QString path = write_png(QStringLiteral("pic_%1x%2.png").arg(c.w).arg(c.h), c.w, c.h);
        const std::size_t before = ed().annotations().size();
        ASSERT_TRUE(ed().add_image_from_path(path));
        ASSERT_EQ(ed().annotations().size(), before + 1);
        const Annotation& a = ed().annotations().back();
        EXPECT_EQ(a.type, "image");
        EXPECT_EQ(a.image_path, path.toStdString());
        EXPECT_EQ(a.width, c.pw);
        EXPECT_EQ(a.height, c.ph);
        EXPECT_EQ(a.x, 50);
        EXPECT_EQ(a.y, 50);
        EXPECT_EQ(a.page, 2);
        EXPECT_FALSE(a.color.has_value());
        EXPECT_EQ(ed().selected_annot_ids(), Selection{a.id});
        // Objects pile up over the rows and each add takes one snapshot, so the undo depth equals
        // the new list size.
        expect_history(before + 1, 0, true);
    }
    EXPECT_EQ(ui().error_count(), 0);
}

TEST_F(CommandsTest, PictureFromTheDialogRemembersItsFolder) {
    // A folder apart from the fixture's own, so the remembered directory can only have come from
    // the chosen picture.
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QString path = other.filePath("chosen.png");
    ASSERT_TRUE(img.save(path));
    ui().open_image_answers = {path};
    ed().add_image_object();
    ASSERT_EQ(ed().annotations().size(), 1u);
    EXPECT_EQ(ed().annotations().back().width, 40);
    EXPECT_EQ(ed().annotations().back().height, 30);
    EXPECT_TRUE(drawn(ed().annotations().back().id));
    // Read back through the preferences, which shows that the folder was stored and not merely
    // held by the editor. What is kept is the folder, without the file name.
    EXPECT_EQ(prefs::get_last_directory(prefs::load_preferences()), other.path());

    // A cancelled dialog adds nothing and leaves the history alone.
    ed().add_image_object();
    EXPECT_EQ(ed().annotations().size(), 1u);
    expect_history(1, 0, true);
}

// Sets the size in a PNG's IHDR and recomputes the chunk's CRC, so the
// header is valid and only the declared size is hostile.
QByteArray png_declaring(const QByteArray& png, quint32 w, quint32 h) {
    // The copy detaches on the first non-const data() call, so the caller's bytes stay as they
    // were. The input must hold at least the 33 bytes up to the end of the IHDR chunk, since
    // nothing here checks its length.
    QByteArray out = png;
    // Signature (8), IHDR length (4), "IHDR" (4), then width and height.
    qToBigEndian(w, out.data() + 16);
    qToBigEndian(h, out.data() + 20);
    quint32 crc = 0xFFFFFFFFu;
    // A PNG chunk's CRC covers the type and the data but not the length field: 4 + 13 bytes,
    // offsets 12 to 28. The size must already be written, or the sum would belong to the old
    // header.
    for (int i = 12; i < 12 + 4 + 13; ++i) {
        // char may be signed. Without the cast, a byte of 0x80 or more would be sign-extended and
        // disturb the upper 24 bits of the sum.
        crc ^= static_cast<unsigned char>(out[i]);
        // One step per bit. The subtraction yields a mask of all ones when the low bit is set and
        // zero otherwise, so the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // The final inversion is part of the CRC-32 that PNG uses. The field follows the 13 data
    // bytes, at 16 + 13 = 29, in big-endian order.
    qToBigEndian(crc ^ 0xFFFFFFFFu, out.data() + 29);
    return out;
}

TEST_F(CommandsTest, UnreadablePicturesShowTheErrorBoxAndAddNothing) {
    const QByteArray png = test::read_file(write_png("small.png", 8, 8));
    // Signature 8, length 4, type 4, data 13 and CRC 4 make 33 bytes, which png_declaring reads
    // and writes without checking.
    ASSERT_GT(png.size(), 33);
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    const QString full_jpeg = files_.filePath("full.jpg");
    ASSERT_TRUE(photo.save(full_jpeg, "JPEG"));
    const QByteArray jpeg = test::read_file(full_jpeg);

    // The order matters: cases[3] is used by index below, for the header check and for the dialog.
    // A row inserted before it would make both use the wrong file.
    struct Case {
        const char* name;
        QString path;
    } cases[] = {
        {"text named .png", write_bytes("notes.png", "just some text, not a picture\n")},
        {"empty file", write_bytes("empty.jpg", QByteArray())},
        {"jpeg cut in its header", write_bytes("cut.jpg", jpeg.left(300))},
        {"png declaring 100000 x 100000", write_bytes("huge.png", png_declaring(png, 100000, 100000))},
        {"missing file", files_.filePath("nowhere.png")},
        // A sound header over pixel data that does not inflate: placed, it
        // made every save fail until it was deleted.
        {"png whose pixel data is damaged",
         write_bytes("damaged.png",
                     QByteArray::fromBase64(
                         "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAGBAMAAAAMK8LIAAAAElBMVEX/AADMADOZAGZmAJkzAMwAAP/"
                         "hvKCLAAAAHElEQVQI15xgAAFBIGBQAgIGYyBgcAEChlAgAAAkpAP9A4sMkAAAAABJRU5ErkJggg=="))},
    };
    // The doctored header itself is sound: Qt reads the declared size.
    ASSERT_EQ(QImageReader(cases[3].path).size(), QSize(100000, 100000));

    // Starts from one object and one snapshot, so that "unchanged" means more than "still empty":
    // a failed picture must neither clear the list nor add to the history.
    ed().add_text_object();
    const AnnotationList list = ed().annotations();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t errors = ui().boxes.size();
        EXPECT_FALSE(ed().add_image_from_path(c.path));
        // Exactly one box for each failure. A second one, for instance from both the loader and
        // the command, would fail here.
        ASSERT_EQ(ui().boxes.size(), errors + 1);
        const testing::RecordedBox& box = ui().boxes.back();
        EXPECT_EQ(box.kind, "error");
        EXPECT_EQ(box.title, "err_image_load");
        EXPECT_EQ(box.message, QStringLiteral("Impossible de charger l'image."));
        // Title and message are the same for each kind of failure. The text of the details is left
        // open, but it must not be empty.
        EXPECT_FALSE(box.details.isEmpty());
        EXPECT_EQ(ed().annotations(), list);
        EXPECT_EQ(ed().history().undo_stack().size(), 1u);
    }
    // Through the dialog as well.
    ui().open_image_answers = {cases[3].path};
    ed().add_image_object();
    EXPECT_EQ(ed().annotations(), list);
    EXPECT_EQ(ui().boxes.back().title, "err_image_load");
    // No folder was remembered for a failed picture.
    EXPECT_TRUE(prefs::get_last_directory(prefs::load_preferences()).isEmpty());
}

// ---- Delete, copy, paste, stacking ------------------------------------------

TEST_F(CommandsTest, DeleteRemovesTheSelectionWithOneSnapshot) {
    // The objects sit on three different pages and the selection is in neither list order nor page
    // order, so deletion has to go by id.
    Annotation a = create_text_annotation(0), b = create_shape_annotation(1, "circle"),
               c = create_censure_annotation(2);
    set_list({a, b, c}, {c.id, a.id});

    // Guards: the Delete key with a text entry focused, nothing selected.
    ui().text_entry_focus = true;
    ed().on_key_delete();
    EXPECT_EQ(ed().annotations().size(), 3u);
    ui().text_entry_focus = false;
    // Emptied through the seam, so the focus guard and the empty selection are tested separately.
    // Both the key handler and the direct command must then leave the history alone.
    ed().test_seam().selected_annot_ids().clear();
    ed().on_key_delete();
    ed().delete_selected_object();
    EXPECT_EQ(ed().annotations().size(), 3u);
    expect_history(0, 0, false);

    ed().test_seam().selected_annot_ids() = {c.id, a.id};
    ed().on_key_delete();
    EXPECT_EQ(ids_of(ed().annotations()), std::vector<std::string>{b.id});
    EXPECT_TRUE(ed().selected_annot_ids().empty());
    EXPECT_FALSE(drawn(a.id));
    EXPECT_TRUE(drawn(b.id));
    expect_history(1, 0, true);
    // Two objects go but one snapshot is taken, holding the full list in its old order, so a
    // single undo brings both back in place.
    EXPECT_EQ(ed().history().undo_stack().back(), (AnnotationList{a, b, c}));
    EXPECT_FALSE(ui().toolbar_visible);
}

TEST_F(CommandsTest, PasteLandsEveryTime15UnitsFromTheCopiedOnTheTargetPage) {
    Annotation a = create_text_annotation(0, 10, 20), b = create_shape_annotation(2, "line", 200, 5);
    b.rotation = 30;
    set_list({a, b}, {b.id, a.id});

    // Copying touches neither the list, the history nor the mark.
    ed().copy_annotations();
    // The clipboard follows the selection order, b then a, and not the list order. The pasted
    // objects below appear in that same order.
    ASSERT_EQ(ed().clipboard_annotations(), (AnnotationList{b, a}));
    expect_history(0, 0, false);

    // A later change to the originals does not reach the clipboard.
    ed().test_seam().annotations()[0].x = 999;

    ui().target_page = "2";
    ui().text_entry_focus = true;  // paste ignores the focus
    ASSERT_TRUE(ed().paste_annotations());
    // The second paste lands on the first one, not 30 units away, because pasting does not shift
    // the clipboard's own coordinates.
    ASSERT_TRUE(ed().paste_annotations());
    ASSERT_EQ(ed().annotations().size(), 6u);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The two originals hold indexes 0 and 1, so the first paste is at 2 and 3 and the second
        // at 4 and 5, each with b's copy first.
        const Annotation& cb = ed().annotations()[2 + 2 * round];
        const Annotation& ca = ed().annotations()[3 + 2 * round];
        EXPECT_NE(cb.id, b.id);
        EXPECT_NE(ca.id, a.id);
        EXPECT_EQ(cb.page, 1);
        EXPECT_EQ(ca.page, 1);
        // 200 + 15 and 5 + 15. For a, the copied 10 and 20 give 25 and 35; had the clipboard
        // followed the original, x would be 999 + 15.
        EXPECT_EQ(cb.x, 215);
        EXPECT_EQ(cb.y, 20);
        EXPECT_EQ(ca.x, 25);
        EXPECT_EQ(ca.y, 35);
        EXPECT_EQ(cb.rotation, 30);
        EXPECT_EQ(cb.shape, "line");
        EXPECT_TRUE(drawn(ca.id));
    }
    // Each paste must make fresh ids, not reuse those of an earlier one, because selection,
    // deletion and canvas tags all go by id.
    EXPECT_NE(ed().annotations()[2].id, ed().annotations()[4].id);
    EXPECT_EQ(ed().selected_annot_ids(),
              (Selection{ed().annotations()[4].id, ed().annotations()[5].id}));
    EXPECT_EQ(ed().clipboard_annotations(), (AnnotationList{b, a}));
    // One snapshot per paste, however many objects it brings in.
    expect_history(2, 0, true);

    // Ctrl+C with a text entry focused, or with nothing selected, keeps the
    // clipboard as it was.
    ed().copy_annotations();
    EXPECT_EQ(ed().clipboard_annotations(), (AnnotationList{b, a}));
    ui().text_entry_focus = false;
    ed().test_seam().selected_annot_ids().clear();
    ed().copy_annotations();
    EXPECT_EQ(ed().clipboard_annotations(), (AnnotationList{b, a}));

    // The clipboard outlives the document.
    ASSERT_TRUE(h_->load_bytes(pages_pdf(1)));
    EXPECT_TRUE(ed().annotations().empty());
    // Beyond the end of the one-page document, so the target is held to index 0, just as when
    // adding.
    ui().target_page = "7";
    ASSERT_TRUE(ed().paste_annotations());
    ASSERT_EQ(ed().annotations().size(), 2u);
    EXPECT_EQ(ed().annotations()[0].page, 0);
    EXPECT_EQ(ed().annotations()[0].x, 215);

    // An empty clipboard pastes nothing.
    ed().test_seam().clipboard_annotations().clear();
    EXPECT_FALSE(ed().paste_annotations());
    EXPECT_EQ(ed().annotations().size(), 2u);
    // Loading started a new history, so the single entry belongs to the successful paste. The
    // empty one took no snapshot.
    EXPECT_EQ(ed().history().undo_stack().size(), 1u);
}

TEST_F(CommandsTest, StackingKeepsListOrderWithinEachPart) {
    Annotation A = create_text_annotation(0), B = create_text_annotation(0),
               C = create_text_annotation(0), D = create_text_annotation(0);
    // The end of the list is the front. With B and D selected in A B C D, front gives A C B D and
    // back gives B D A C: both parts keep their inner order.
    struct Case {
        const char* name;
        void (Editor::*command)();
        std::vector<std::string> expected;
    } cases[] = {
        {"front", &Editor::bring_to_front, {A.id, C.id, B.id, D.id}},
        {"back", &Editor::send_to_back, {B.id, D.id, A.id, C.id}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Selected in the other order: the list order decides.
        set_list({A, B, C, D}, {D.id, B.id});
        (ed().*c.command)();
        EXPECT_EQ(ids_of(ed().annotations()), c.expected);
        EXPECT_EQ(ed().selected_annot_ids(), (Selection{D.id, B.id}));
        expect_history(1, 0, true);
        // Nothing selected: nothing at all.
        ed().test_seam().selected_annot_ids().clear();
        (ed().*c.command)();
        EXPECT_EQ(ids_of(ed().annotations()), c.expected);
        EXPECT_EQ(ed().history().undo_stack().size(), 1u);
    }
}

// ---- Restyling ----------------------------------------------------------------

TEST_F(CommandsTest, FontSizeChangesOnlyTheFirstSelectedTextInListOrder) {
    // 7 is chosen to meet the lower limit of 6: 7 - 2 = 5 is raised to 6, and the second step
    // stays at 6. Both steps still take a snapshot.
    Annotation t1 = create_text_annotation(0), t2 = create_text_annotation(0);
    t1.fontsize = 7;
    t2.fontsize = 30;
    Annotation s = create_shape_annotation(0, "rectangle");
    // t2 comes first in the selection but t1 comes first in the list, and the shape ahead of both
    // must be skipped. Going by selection order would change t2 instead.
    set_list({s, t1, t2}, {t2.id, s.id, t1.id});

    const int expected_t1[] = {6, 6};
    for (int step = 0; step < 2; ++step) {
        ed().change_font_size(-2);
        EXPECT_EQ(ed().annotations()[1].fontsize, expected_t1[step]);
        EXPECT_EQ(ed().annotations()[2].fontsize, 30);
        EXPECT_EQ(ed().annotations()[0], s);
        expect_history(static_cast<std::size_t>(step + 1), 0, true);
    }
    // Counts on from the limited value: 6 + 2 = 8, not 7 - 4 + 2 = 5.
    ed().change_font_size(+2);
    EXPECT_EQ(ed().annotations()[1].fontsize, 8);

    // The font family goes to every selected text; an unknown label is helv.
    ed().change_font_family("Times Gras");
    EXPECT_EQ(ed().annotations()[1].font, "tirob");
    EXPECT_EQ(ed().annotations()[2].font, "tirob");
    // An object that is not text keeps its font absent instead of being given one.
    EXPECT_FALSE(ed().annotations()[0].font.has_value());
    ed().change_font_family("Comic");
    EXPECT_EQ(ed().annotations()[1].font, "helv");
    EXPECT_EQ(ed().annotations()[2].font, "helv");
    // Three size changes and two family changes, one snapshot each, including the size change that
    // altered nothing.
    EXPECT_EQ(ed().history().undo_stack().size(), 5u);
}

TEST_F(CommandsTest, ThicknessAndFillActOnEveryShapeWithTheirLimits) {
    // The lower limit of 1 applies to the result and not to the starting value. A censor box
    // starts at 0, so both 0 + 1 and 0 - 1 end at 1, and once changed it cannot get back to 0 this
    // way.
    struct Case {
        const char* name;
        std::function<Annotation()> make;
        int delta;
        int thickness;
    } cases[] = {
        {"shape 2 - 1", [] { return create_shape_annotation(0, "rectangle"); }, -1, 1},
        {"shape 1 - 1", [] { auto a = create_shape_annotation(0, "line"); a.thickness = 1; return a; }, -1, 1},
        {"shape 2 + 1", [] { return create_shape_annotation(0, "circle"); }, +1, 3},
        {"censor 0 + 1", [] { return create_censure_annotation(0); }, +1, 1},
        {"censor 0 - 1", [] { return create_censure_annotation(0); }, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Annotation shape = c.make();
        Annotation text = create_text_annotation(0);
        set_list({text, shape}, {text.id, shape.id});
        ed().change_thickness(c.delta);
        EXPECT_EQ(ed().annotations()[1].thickness, c.thickness);
        EXPECT_EQ(ed().annotations()[0], text);
        expect_history(1, 0, true);
    }

    Annotation open = create_shape_annotation(0, "triangle"), censor = create_censure_annotation(0),
               text = create_text_annotation(0);
    open.filled.reset();  // absent counts as not filled
    set_list({open, censor, text}, {open.id, censor.id, text.id});
    ed().toggle_filled();
    // Each shape is flipped on its own, not set to a common value: the open triangle becomes
    // filled while the filled censor box becomes open.
    EXPECT_EQ(ed().annotations()[0].filled, true);
    EXPECT_EQ(ed().annotations()[1].filled, false);
    EXPECT_EQ(ed().annotations()[2], text);

    // Only a text selected: nothing to restyle, but the snapshot is taken.
    set_list({open, censor, text}, {text.id});
    ed().change_thickness(+1);
    ed().toggle_filled();
    EXPECT_EQ(ed().annotations(), (AnnotationList{open, censor, text}));
    // One snapshot from each of the two commands. It depends on the selection not being empty, not
    // on whether a shape was found in it.
    expect_history(2, 0, true);

    // Nothing selected: nothing at all.
    set_list({open, censor, text});
    ed().change_thickness(+1);
    ed().toggle_filled();
    ed().change_font_size(2);
    ed().change_font_family("Courier");
    ed().change_color();
    expect_history(0, 0, false);
}

TEST_F(CommandsTest, ColourGoesToEverySelectedObjectAndACancelStillCounts) {
    Annotation t = create_text_annotation(0), s = create_censure_annotation(1),
               other = create_shape_annotation(0, "circle");
    set_list({t, s, other}, {s.id, t.id});

    // Given in upper case to show that the stored colour is normalised to lower case.
    ui().color_answers = {QStringLiteral("#FF8000")};
    ed().change_color();
    EXPECT_EQ(ed().annotations()[0].color, "#ff8000");
    EXPECT_EQ(ed().annotations()[1].color, "#ff8000");
    EXPECT_EQ(ed().annotations()[2], other);
    expect_history(1, 0, true);

    // A cancelled chooser after an undo: the list is as it was, but the
    // snapshot is there, the mark is set and the redo history is gone.
    ASSERT_TRUE(ed().undo());
    // Undo leaves the mark set. Clearing it here means that the mark found after the cancelled
    // chooser must come from that command.
    ed().set_document_modified(false);
    // Undo emptied the selection, and with nothing selected the command would stop before asking
    // for a colour.
    ed().test_seam().selected_annot_ids() = {t.id};
    const AnnotationList before = ed().annotations();
    expect_history(0, 1, false);
    ui().color_answers = {std::nullopt};
    ed().change_color();
    EXPECT_EQ(ed().annotations(), before);
    // The undo count goes from 0 to 1 and the redo count from 1 to 0, although the list is equal
    // to what it was.
    expect_history(1, 0, true);
    EXPECT_FALSE(ed().redo());

    // A chooser answer that is not a colour changes nothing either.
    ui().color_answers = {QStringLiteral("not a colour")};
    ed().change_color();
    EXPECT_EQ(ed().annotations(), before);
}

// ---- History --------------------------------------------------------------------

TEST_F(CommandsTest, HistoryKeepsMaxUndoSnapshotsAndWalksBackAndForth) {
    // One add and 50 size changes make 51 changes for 50 places. The oldest snapshot, the empty
    // list from before the add, is dropped.
    ed().add_text_object();  // change 1
    const AnnotationList after_first = ed().annotations();
    for (int i = 2; i <= 51; ++i)
        ed().change_font_size(+2);
    const AnnotationList last = ed().annotations();
    // A new text starts at 24, and 50 steps of 2 bring it to 124.
    EXPECT_EQ(ed().annotations()[0].fontsize, 24 + 2 * 50);
    expect_history(50, 0, true);

    // Each undo moves one entry from the undo side to the redo side, so the two sizes add up to 50
    // throughout.
    for (int i = 1; i <= 50; ++i) {
        ASSERT_TRUE(ed().undo()) << i;
        EXPECT_EQ(ed().history().undo_stack().size(), static_cast<std::size_t>(50 - i));
        EXPECT_EQ(ed().history().redo_stack().size(), static_cast<std::size_t>(i));
    }
    // The way back ends at the list with the first text in it, not at the empty list, whose
    // snapshot was the one dropped.
    EXPECT_EQ(ed().annotations(), after_first);
    EXPECT_FALSE(ed().undo());
    EXPECT_EQ(ed().annotations(), after_first);
    // Undoing everything leaves the document marked.
    EXPECT_TRUE(ed().document_modified());

    for (int i = 1; i <= 50; ++i)
        ASSERT_TRUE(ed().redo()) << i;
    EXPECT_EQ(ed().annotations(), last);
    EXPECT_FALSE(ed().redo());
    expect_history(50, 0, true);
}

TEST_F(CommandsTest, UndoEmptiesTheSelectionRedoKeepsIt) {
    ed().add_text_object();
    const std::string id = ed().annotations()[0].id;
    ed().change_font_size(2);
    ASSERT_EQ(ed().selected_annot_ids(), Selection{id});
    EXPECT_TRUE(ui().toolbar_visible);

    ASSERT_TRUE(ed().undo());
    EXPECT_TRUE(ed().selected_annot_ids().empty());
    EXPECT_FALSE(ui().toolbar_visible);
    // Back from 26 to the 24 a new text starts with. The object itself remains, because its add is
    // the earlier of the two changes.
    EXPECT_EQ(ed().annotations()[0].fontsize, 24);

    // Undo left nothing selected, so a selection is put back by hand. Otherwise the test could not
    // tell whether redo keeps a selection or clears it.
    ed().test_seam().selected_annot_ids() = {id};
    ASSERT_TRUE(ed().redo());
    EXPECT_EQ(ed().selected_annot_ids(), Selection{id});
    EXPECT_EQ(ed().annotations()[0].fontsize, 26);
    EXPECT_TRUE(ui().toolbar_visible);

    // A new change after an undo ends the redo history.
    ASSERT_TRUE(ed().undo());
    ed().test_seam().selected_annot_ids() = {id};
    // The selected object is a text, so there is nothing to fill. The snapshot taken anyway is
    // enough to end the redo history and to bring the undo depth from 1 back to 2.
    ed().toggle_filled();
    EXPECT_FALSE(ed().redo());
    expect_history(2, 0, true);
}

TEST_F(CommandsTest, KeyCommandsDoNothingWhileATextEntryHasTheFocus) {
    ed().add_text_object();
    ed().add_shape_object(ShapeKind::Rectangle);
    // Leaves one entry on each side, so both undo and redo would have something to do and the
    // focus is what stops them.
    ASSERT_TRUE(ed().undo());
    const AnnotationList list = ed().annotations();
    // Copy and delete need a selection, which the undo has just emptied. Without this they would
    // do nothing for a different reason.
    ed().test_seam().selected_annot_ids() = {list[0].id};

    ui().text_entry_focus = true;
    EXPECT_FALSE(ed().undo());
    EXPECT_FALSE(ed().redo());
    ed().copy_annotations();
    ed().on_key_delete();
    EXPECT_EQ(ed().annotations(), list);
    EXPECT_TRUE(ed().clipboard_annotations().empty());
    expect_history(1, 1, true);

    ui().text_entry_focus = false;
    // The refused calls consumed nothing: with the focus gone, the same redo entry brings the
    // rectangle back.
    EXPECT_TRUE(ed().redo());
    EXPECT_EQ(ed().annotations().size(), 2u);
}

TEST_F(CommandsTest, MaxUndoZeroKeepsNoSnapshotButStillMarks) {
    // A limit of 0 turns off undo but not editing: the text is added and the document marked,
    // while undo finds nothing and leaves the text in place.
    make_harness(0);
    ed().add_text_object();
    expect_history(0, 0, true);
    EXPECT_FALSE(ed().undo());
    EXPECT_EQ(ed().annotations().size(), 1u);
}

}  // namespace
}  // namespace korvane
