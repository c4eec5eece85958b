// Replacing the Editor's document: the unsaved-changes question before
// another file is opened, and where the view stands on a new document and
// after an object is added or pasted out of view.
#include "test_page_view_support.h"
#include "support/wait.h"

#include <QScrollBar>

#include <deque>

namespace korvane::test {
namespace {

using Answer = EditorUi::SaveAnswer;

class ReplacementTest : public EditorViewTest {
protected:
    // The document being edited, from a file or from memory, with one new
    // text when modified.
    void open_edited(bool from_file, bool modified) {
        if (from_file) {
            current_ = write_temp("current.pdf", make_text_pdf({{72, 700, 14, "Current"}}));
            ASSERT_TRUE(ed().load_document_from_file(current_));
        } else {
            ASSERT_TRUE(h_->load_bytes(make_text_pdf({{72, 700, 14, "Current"}})));
        }
        ASSERT_TRUE(h_->wait_rendered());
        if (modified)
            ed().add_text_object();
        ASSERT_EQ(ed().document_modified(), modified);
    }

    QString current_;
};

TEST_F(ReplacementTest, OpeningAnotherFileAsksFirstAndFollowsTheAnswer) {
    struct Case {
        const char* name;
        bool from_file;           // the edited document has a file of its own
        bool modified;            // it has unsaved changes
        bool choose_file;         // the open dialog gives a file (else cancelled)
        std::deque<Answer> answers;
        std::deque<QString> save_dialog;  // "<dir>" stands for a folder: the write fails
        int questions;
        bool replaced;
        bool current_file_has_text;  // the edit reached the edited file
        int errors;
    };
    const Case cases[] = {
        {"cancelled dialog asks nothing", true, true, false, {}, {}, 0, false, false, 0},
        {"no changes: nothing to ask", true, false, true, {}, {}, 0, true, false, 0},
        {"cancel keeps everything", true, true, true, {Answer::Cancel}, {}, 1, false, false, 0},
        {"no discards the changes", true, true, true, {Answer::No}, {}, 1, true, false, 0},
        {"yes saves to the file, then opens", true, true, true, {Answer::Yes}, {}, 1, true, true, 0},
        {"yes on an unnamed document, save dialog cancelled", false, true, true, {Answer::Yes},
         {QString()}, 1, false, false, 0},
        {"yes, and the save fails", false, true, true, {Answer::Yes}, {"<dir>"}, 1, false, false, 1},
    };
    const QString next = write_temp("next.pdf", pages_pdf(3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h_ = std::make_unique<testing::EditorHarness>();
        open_edited(c.from_file, c.modified);
        const AnnotationList before = ed().annotations();
        const std::size_t undo_depth = ed().history().undo_stack().size();
        const std::optional<QString> path_before = ed().current_file_path();

        ui().open_pdf_answers = {c.choose_file ? next : QString()};
        ui().save_changes_answers = c.answers;
        for (const QString& s : c.save_dialog)
            ui().save_pdf_answers.push_back(s == "<dir>" ? files_.path() : s);
        ed().open_pdf_edit();
        // A "yes" saves in the background and opens once the save is done.
        ASSERT_TRUE(process_until([&] { return !ed().is_saving(); }));
        ASSERT_TRUE(h_->wait_opened());

        EXPECT_EQ(ui().save_changes_questions, c.questions);
        EXPECT_EQ(ui().error_count(), c.errors);
        if (c.replaced) {
            EXPECT_EQ(ed().current_file_path(), next);
            EXPECT_EQ(ed().total_pages(), 3);
            EXPECT_TRUE(ed().annotations().empty());
            EXPECT_FALSE(ed().document_modified());
        } else {
            EXPECT_EQ(ed().current_file_path(), path_before);
            EXPECT_EQ(ed().total_pages(), 1);
            EXPECT_EQ(ed().annotations(), before);
            EXPECT_EQ(ed().history().undo_stack().size(), undo_depth);
            EXPECT_EQ(ed().document_modified(), c.modified);
        }
        if (c.from_file) {
            EXPECT_EQ(pdftotext(current_).contains("Nouveau texte"), c.current_file_has_text);
        }
    }
}

TEST_F(ReplacementTest, NewDocumentStartsAtTheTop) {
    ASSERT_TRUE(h_->load_bytes(pages_pdf(4)));
    canvas().verticalScrollBar()->setValue(canvas().verticalScrollBar()->maximum());
    canvas().horizontalScrollBar()->setValue(canvas().horizontalScrollBar()->maximum());
    ASSERT_GT(canvas().verticalScrollBar()->value(), 0);
    ASSERT_GT(canvas().horizontalScrollBar()->value(), 0);

    ASSERT_TRUE(ed().load_document_from_file(write_temp("other.pdf", pages_pdf(6))));
    EXPECT_EQ(canvas().canvasx(0), 0);
    EXPECT_EQ(canvas().canvasy(0), 0);

    // The same from memory, and with batches still to come.
    canvas().verticalScrollBar()->setValue(canvas().verticalScrollBar()->maximum());
    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(12)));
    EXPECT_EQ(canvas().canvasy(0), 0);
    EXPECT_TRUE(h_->wait_rendered());
    EXPECT_EQ(canvas().canvasy(0), 0);
}

TEST_F(ReplacementTest, ObjectAddedOrPastedOnAPageOutOfViewIsScrolledTo) {
    ASSERT_TRUE(h_->load_bytes(pages_pdf(8)));
    const auto fully_visible = [this](const std::string& id) {
        const std::optional<BBox> box = canvas().bbox("annot_" + QString::fromStdString(id));
        if (!box)
            return false;
        const double left = canvas().canvasx(0), top = canvas().canvasy(0);
        return box->x1 >= left && box->y1 >= top &&
               box->x2 <= left + canvas().canvas_width() &&
               box->y2 <= top + canvas().canvas_height();
    };
    struct Case {
        const char* name;
        const char* target;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"text on the last page", "8", [this] { ed().add_text_object(); }},
        {"shape on page 6", "6", [this] { ed().add_shape_object(ShapeKind::Rectangle); }},
        {"censor box back on page 1", "1", [this] { ed().add_censure_object(); }},
        {"paste onto page 7", "7", [this] { ASSERT_TRUE(ed().paste_annotations()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start each case at the other end of the document.
        if (std::string(c.target) == "1")
            canvas().verticalScrollBar()->setValue(canvas().verticalScrollBar()->maximum());
        else
            canvas().scroll_to_origin();
        ui().target_page = c.target;
        ed().test_seam().clipboard_annotations() = {create_text_annotation(0)};
        c.act();
        ASSERT_FALSE(ed().selected_annot_ids().empty());
        for (const std::string& id : ed().selected_annot_ids())
            EXPECT_TRUE(fully_visible(id));
    }

    // An object already in view does not move the view.
    canvas().scroll_to_origin();
    ui().target_page = "1";
    ed().add_text_object();
    EXPECT_EQ(canvas().canvasy(0), 0);
}

}  // namespace
}  // namespace korvane::test
