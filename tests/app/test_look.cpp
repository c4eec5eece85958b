// What the user sees of the Editor tab in both palettes and both languages:
// disabled controls look disabled, every text is readable on its surface,
// and buttons are wide enough for their labels. Set KORVANE_SCREENSHOT_DIR
// to keep a picture of each state.
#include "app/editor_app.h"
#include "canvas/canvas.h"
#include "resources/preferences.h"
#include "support/pdf_fixtures.h"
#include "support/widget_lookup.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

using korvane::testing::widget;

using namespace korvane;

namespace {

struct Look {
    const char* theme;
    const char* language;
};
constexpr Look kLooks[] = {{"dark", "fr"}, {"light", "fr"}, {"dark", "en"}, {"light", "en"}};

std::string look_name(const Look& l) { return std::string(l.theme) + "_" + l.language; }

void keep_screenshot(QWidget& w, const std::string& name) {
    const QByteArray dir = qgetenv("KORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    w.grab().save(QDir(QString::fromUtf8(dir)).filePath(QString::fromStdString(name) + ".png"));
}

// Relative luminance and contrast ratio as the accessibility guidelines
// define them.
double luminance(QColor c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most common colour of an image: the surface behind the text.
QColor background_of(const QImage& img) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ++counts[img.pixel(x, y) | 0xff000000u];
    return QColor::fromRgb(
        std::max_element(counts.begin(), counts.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first);
}

// Contrast of the text of widget w as drawn on its surface: the pixel of
// the widget's area farthest from the background, in a grab of the window
// (so parents' fills are drawn behind it).
double text_contrast(QWidget& window, QWidget* w) {
    const QImage shot = window.grab().toImage();
    QRect local = w->rect();
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        // The text only: the tick's own box is light in both palettes.
        QStyleOptionButton opt;
        opt.initFrom(box);
        local = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, box);
    }
    const QRect area(w->mapTo(&window, local.topLeft()), local.size());
    const QImage img = shot.copy(area);
    const QColor bg = background_of(img);
    double best = 1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            best = std::max(best, contrast(QColor::fromRgb(img.pixel(x, y)), bg));
    return best;
}

// Mean colour of a widget's face as drawn in the window.
QColor face_of(QWidget& window, QWidget* w) {
    const QImage img =
        window.grab().toImage().copy(QRect(w->mapTo(&window, QPoint(0, 0)), w->size()));
    double r = 0, g = 0, b = 0;
    const int n = img.width() * img.height();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = QColor::fromRgb(img.pixel(x, y));
            r += c.redF();
            g += c.greenF();
            b += c.blueF();
        }
    return QColor::fromRgbF(float(r / n), float(g / n), float(b / n));
}

double distance(QColor a, QColor b) {
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

class LookTest : public ::testing::TestWithParam<Look> {
protected:
    void SetUp() override {
        const Look l = GetParam();
        QDir().mkpath(QString::fromStdString(prefs::CONFIG_DIR()));
        QFile f(QString::fromStdString(prefs::CONFIG_FILE()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("{\"theme\": \"") + l.theme + "\", \"language\": \"" + l.language +
                "\"}");
        f.close();
        app_ = std::make_unique<EditorApp>();
        app_->dialog_script.close_question = [] { return int(QMessageBox::No); };
        app_->dialog_script.on_error = [](const QString& t, const QString& m) {
            ADD_FAILURE() << t.toStdString() << ": " << m.toStdString();
        };
        app_->resize(1300, 850);
        app_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app_.get()));
    }

    // A document with a text and a rectangle, every section open.
    void open_document() {
        test::FixturePage page;
        page.lines = {{72, 720, 18, "Quarterly report"}};
        ASSERT_TRUE(app_->editor().load_document_from_modify(test::make_pdf({page, page})));
        widget<QPushButton>(*app_, "btn_toggle_shapes")->click();
        widget<QPushButton>(*app_, "btn_toggle_prop")->click();
        app_->editor().add_text_object();
        app_->editor().add_shape_object(ShapeKind::Rectangle);
        QTest::qWait(20);
    }

    // Scrolls the side panel to w (the panel is taller than the window).
    void show_in_panel(QWidget* w) {
        if (widget<QFrame>(*app_, "sidebar")->isAncestorOf(w)) {
            widget<QScrollArea>(*app_, "sidebar_scroll")->ensureWidgetVisible(w, 0, 0);
            QTest::qWait(10);
        }
    }

    void select(std::size_t index) {
        Editor& ed = app_->editor();
        ed.test_seam().selected_annot_ids() = {ed.annotations().at(index).id};
        ed.update_view();
        QTest::qWait(20);
    }

    korvane::testing::TempHome home_;
    std::unique_ptr<EditorApp> app_;
};

TEST_P(LookTest, DisabledControlsLookDisabled) {
    // Without a document; the Properties section open to show its buttons.
    widget<QPushButton>(*app_, "btn_toggle_prop")->click();
    QTest::qWait(20);
    keep_screenshot(*app_, "no_document_" + look_name(GetParam()));
    QPushButton* const buttons[] = {widget<QPushButton>(*app_, "btn_save"),        widget<QPushButton>(*app_, "btn_add_text"),
                                    widget<QPushButton>(*app_, "btn_add_censure"), widget<QPushButton>(*app_, "btn_select_mode"),
                                    widget<QPushButton>(*app_, "btn_delete_obj"),  widget<QPushButton>(*app_, "btn_bring_front"),
                                    widget<QPushButton>(*app_, "btn_size_minus"),  widget<QPushButton>(*app_, "btn_zoom_in")};
    std::map<QPushButton*, QColor> disabled;
    for (QPushButton* b : buttons) {
        ASSERT_FALSE(b->isEnabled());
        show_in_panel(b);
        disabled[b] = face_of(*app_, b);
    }
    for (QPushButton* b : buttons)
        b->setEnabled(true);
    QTest::qWait(20);
    for (QPushButton* b : buttons) {
        SCOPED_TRACE(b->text().toStdString());
        show_in_panel(b);
        // A clear change of the whole face, not only of the text.
        EXPECT_GT(distance(face_of(*app_, b), disabled[b]), 40);
    }
}

TEST_P(LookTest, EveryTextIsReadableOnItsSurface) {
    open_document();
    select(1);  // the rectangle: thickness row, tick and the toolbar's shape group
    keep_screenshot(*app_, "shape_selected_" + look_name(GetParam()));
    QWidget* const shape_texts[] = {widget<QPushButton>(*app_, "btn_toggle_add"),   widget<QPushButton>(*app_, "btn_toggle_shapes"),
                                    widget<QPushButton>(*app_, "btn_toggle_prop"),  widget<QLabel>(*app_, "lbl_thickness_title"),
                                    widget<QLabel>(*app_, "lbl_thickness"),    widget<QCheckBox>(*app_, "chk_filled"),
                                    widget<QLabel>(*app_, "float_lbl_thick"),  widget<QCheckBox>(*app_, "float_chk_filled"),
                                    widget<QLabel>(*app_, "lbl_target_page"),  widget<QLabel>(*app_, "lbl_page_numbers"),
                                    widget<QLabel>(*app_, "lbl_zoom"),         widget<QPushButton>(*app_, "btn_save_as")};
    for (QWidget* w : shape_texts) {
        SCOPED_TRACE(w->property("text").toString().toStdString());
        ASSERT_TRUE(w->isVisible());
        show_in_panel(w);
        EXPECT_GE(text_contrast(*app_, w), 4.5);
    }

    select(0);  // the text: size row and the toolbar's text group
    keep_screenshot(*app_, "text_selected_" + look_name(GetParam()));
    for (QWidget* w : {static_cast<QWidget*>(widget<QLabel>(*app_, "lbl_size")),
                       static_cast<QWidget*>(widget<QLabel>(*app_, "float_lbl_size"))}) {
        ASSERT_TRUE(w->isVisible());
        show_in_panel(w);
        EXPECT_GE(text_contrast(*app_, w), 4.5);
    }
}

TEST_P(LookTest, ButtonsAreWideEnoughForTheirLabels) {
    const auto check = [this](const char* state) {
        SCOPED_TRACE(state);
        for (QWidget* root : {static_cast<QWidget*>(widget<QFrame>(*app_, "sidebar")),
                              static_cast<QWidget*>(widget<QFrame>(*app_, "floating_toolbar"))}) {
            for (QPushButton* b : root->findChildren<QPushButton*>()) {
                if (!b->isVisible())
                    continue;
                SCOPED_TRACE(b->text().toStdString());
                EXPECT_LE(b->sizeHint().width(), b->width());
            }
        }
        // Nothing reaches past the side panel's visible width.
        QWidget* content = widget<QFrame>(*app_, "sidebar")->findChild<QWidget*>("sidebar_content");
        ASSERT_NE(content, nullptr);
        EXPECT_LE(content->minimumSizeHint().width(), widget<QFrame>(*app_, "sidebar")->width());
    };
    // First shown with every control disabled, then with a selection.
    widget<QPushButton>(*app_, "btn_toggle_prop")->click();
    QTest::qWait(20);
    check("no document");
    widget<QPushButton>(*app_, "btn_toggle_prop")->click();
    open_document();
    select(1);
    check("shape selected");
}

INSTANTIATE_TEST_SUITE_P(ThemesAndLanguages, LookTest, ::testing::ValuesIn(kLooks),
                         [](const ::testing::TestParamInfo<Look>& info) {
                             return look_name(info.param);
                         });

}  // namespace
