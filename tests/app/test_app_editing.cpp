// The Editor tab as the user meets it: a document with a text, a turned
// rectangle, a censor box and a picture, the rectangle selected. Set
// KORVANE_SCREENSHOT_DIR to keep a picture of the window.
#include "app/editor_app.h"
#include "support/temp_home.h"
#include "support/widget_lookup.h"
#include "canvas/canvas.h"
#include "resources/preferences.h"
#include "support/pdf_fixtures.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using korvane::testing::widget;

using namespace korvane;

namespace {

// Loads a two-page document into the application's window, puts four objects on it, selects one
// and checks what is drawn and enabled around it. The objects are added through the editor's own
// calls, while positions, rotation and the selection are written straight into its state through
// the test seam, so update_view has to run before the canvas is examined. A helper can keep a
// picture of the result.
class EditingTest : public ::testing::Test {
protected:
    void SetUp() override {
    }
    void TearDown() override {
    }
    // Built before the test body and destroyed after it, so an EditorApp local to a test is gone
    // before its home is.
    korvane::testing::TempHome home_;
};

void keep_screenshot(QWidget& w, const char* name) {
    // An unset variable and an empty one both give an empty array, so an ordinary run writes
    // nothing.
    const QByteArray dir = qgetenv("KORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    w.grab().save(QDir(QString::fromUtf8(dir)).filePath(name));
}

TEST_F(EditingTest, SelectedRectangleShowsDecorationsAndTheFloatingToolbar) {
    EditorApp app;
    app.resize(1300, 850);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    app.dialog_script.on_error = [](const QString& t, const QString& m) {
        ADD_FAILURE() << t.toStdString() << ": " << m.toStdString();
    };
    Editor& ed = app.editor();
    test::FixturePage first, second;
    first.lines = {{72, 720, 18, "Quarterly report"}, {72, 690, 12, "Secret figures below"}};
    second.lines = {{72, 720, 18, "Second page"}};
    const QByteArray pdf = test::make_pdf({first, second});
    ASSERT_TRUE(ed.load_document_from_modify(pdf));
    EXPECT_TRUE(widget<QPushButton>(app, "btn_add_image")->isEnabled());
    EXPECT_EQ(widget<QComboBox>(app, "page_combo")->count(), 2);

    // The order of the adds fixes the indices used below: text 0, rectangle 1, censor box 2,
    // picture 3. Each edit through back() has to follow its own add directly, or it would change
    // another object.
    ed.add_text_object();
    ed.add_shape_object(ShapeKind::Rectangle);
    ed.test_seam().annotations().back().rotation = 30;
    ed.test_seam().annotations().back().x = 250;
    ed.test_seam().annotations().back().y = 250;
    ed.add_censure_object();
    const QString picture = QDir(home_.path()).filePath("logo.png");
    QImage logo(400, 200, QImage::Format_RGB32);
    logo.fill(QColor("#7B1FA2"));
    ASSERT_TRUE(logo.save(picture));
    ASSERT_TRUE(ed.add_image_from_path(picture));
    ed.test_seam().annotations().back().x = 300;
    ed.test_seam().annotations().back().y = 500;
    ASSERT_EQ(ed.annotations().size(), 4u);

    ed.test_seam().selected_annot_ids() = {ed.annotations()[1].id};
    ed.update_view();
    QTest::qWait(20);

    Canvas& canvas = *widget<Canvas>(app, "canvas");
    EXPECT_EQ(canvas.items_with_tag("selection").size(), 1u);
    EXPECT_EQ(canvas.items_with_tag("resize_handle").size(), 8u);
    EXPECT_EQ(canvas.items_with_tag("rotation_handle").size(), 1u);
    EXPECT_TRUE(widget<QFrame>(app, "floating_toolbar")->isVisible());
    EXPECT_TRUE(widget<QWidget>(app, "float_shape_frame")->isVisible());
    EXPECT_FALSE(widget<QWidget>(app, "float_text_frame")->isVisible());
    EXPECT_EQ(widget<QLabel>(app, "float_lbl_thick")->text(), QString("2"));
    // The toolbar sits above the shape's rotation handle, so the handle stays
    // reachable.
    const auto box = canvas.bbox("annot_" + QString::fromStdString(ed.annotations()[1].id));
    ASSERT_TRUE(box.has_value());
    const QPoint toolbar_bottom =
        widget<QFrame>(app, "floating_toolbar")->mapTo(widget<QWidget>(app, "canvas_frame"), QPoint(0, widget<QFrame>(app, "floating_toolbar")->height()));
    const QPoint canvas_origin = canvas.mapTo(widget<QWidget>(app, "canvas_frame"), QPoint(0, 0));
    const auto handle = canvas.bbox("rotation_handle");
    ASSERT_TRUE(handle.has_value());
    // Both sides are distances below the canvas's top edge: the toolbar's bottom loses the
    // canvas's offset in the frame, the handle's top loses the scroll offset. With a toolbar
    // bottom at 150, an origin at 40, a handle at 620 and canvasy(0) at 500, this compares 110
    // with 120 and passes.
    EXPECT_LE(toolbar_bottom.y() - canvas_origin.y(), handle->y1 - int(canvas.canvasy(0)));
    EXPECT_LT(handle->y2, box->y1);
    EXPECT_TRUE(widget<QPushButton>(app, "btn_delete_obj")->isEnabled());
    EXPECT_EQ(app.windowTitle(), QString("Korvane : Texte + Formes *"));
    keep_screenshot(app, "editor_selection.png");
    app.dialog_script.close_question = [] { return int(QMessageBox::No); };
}

}  // namespace
