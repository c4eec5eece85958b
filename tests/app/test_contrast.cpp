// Every text of both palettes on the surface it is drawn on reaches a
// contrast of 4.5:1, measured with the accessibility guidelines' formula:
// the toolkit palette's pairs and those the program paints itself, then
// every styled button of the window and the settings window (face and
// hover). Disabled controls are left out, as the guidelines do.
#include "app/editor_app.h"
#include "widgets/style.h"
#include "resources/preferences.h"
#include "resources/theme.h"
#include "support/contrast.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>

using namespace korvane;

namespace {

struct Theme {
    const char* name;
    style::Appearance appearance;
};
constexpr Theme kThemes[] = {{"dark", style::Appearance::Dark}, {"light", style::Appearance::Light}};

std::string theme_name(const ::testing::TestParamInfo<Theme>& info) { return info.param.name; }

class PaletteContrast : public ::testing::TestWithParam<Theme> {
protected:
    void SetUp() override {
        style::apply_appearance(*qApp, GetParam().appearance);
        theme::set_theme(GetParam().name);
    }
    void TearDown() override {
        style::apply_appearance(*qApp, style::Appearance::Dark);
        theme::set_theme("dark");
    }
};

TEST_P(PaletteContrast, EveryTextOnItsSurfaceReadsAtLeast4p5) {
    const QPalette p = qApp->palette();
    const auto role = [](const std::string& name) { return QColor(theme::color(name)); };
    const QColor danger = role("danger");
    struct Pair {
        const char* where;
        QColor text, surface;
    } const pairs[] = {
        // The toolkit's own widgets.
        {"labels on the window", p.color(QPalette::WindowText), p.color(QPalette::Window)},
        {"text fields", p.color(QPalette::Text), p.color(QPalette::Base)},
        {"alternate rows", p.color(QPalette::Text), p.color(QPalette::AlternateBase)},
        {"plain buttons", p.color(QPalette::ButtonText), p.color(QPalette::Button)},
        {"selected items", p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)},
        {"tooltips", p.color(QPalette::ToolTipText), p.color(QPalette::ToolTipBase)},
        {"placeholder text", p.color(QPalette::PlaceholderText), p.color(QPalette::Base)},
        // What the program paints with the palettes.
        {"page labels on the canvas", role("text"), role("bg_dark")},
        {"the Modify tab's list", role("text"), role("bg_dark")},
        {"loading text on its overlay", p.color(QPalette::WindowText), role("bg_dark")},
        {"selected tab and default buttons", QColor(Qt::white), QColor(style::default_button_fill())},
        {"default buttons under the pointer", QColor(Qt::white), QColor(style::default_button_hover())},
        {"thumbnail labels on their cards", QColor(style::default_text_color()), role("bg_section")},
        {"grid headings on the tab", QColor(style::default_text_color()), p.color(QPalette::Window)},
        {"page drop button", QColor(Qt::white), danger},
        {"page drop button under the pointer", QColor(Qt::white), danger.darker(115)},
        {"splash (always the dark palette)", QColor(style::dark_surface_text()),
         QColor(theme::COLORS_DARK().at("bg_dark"))},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.where);
        ASSERT_TRUE(pair.text.isValid() && pair.surface.isValid());
        EXPECT_GE(test::contrast_ratio(pair.text, pair.surface), 4.5)
            << pair.text.name().toStdString() << " on " << pair.surface.name().toStdString();
    }
}

TEST_P(PaletteContrast, ButtonTextIsChosenToReadOnItsFace) {
    // White where it reads, dark text where it does not (white on this
    // orange gives 2.7:1): whichever, at least 4.5:1 on face and hover.
    const char* const faces[] = {"#F57C00", "#E65100", "#2E7D32", "#C62828", "#1976D2",
                                 "#7B1FA2", "#555555", "black",   "#FFEB3B", "#00A8E8"};
    for (const char* face : faces) {
        SCOPED_TRACE(face);
        QPushButton b("Texte");
        style::style_button(&b, style::ButtonLook(face));
        const style::ButtonColors c = style::shown_colors(&b);
        EXPECT_GE(test::contrast_ratio(QColor(c.text), QColor(c.fill)), 4.5) << c.text.toStdString();
        EXPECT_GE(test::contrast_ratio(QColor(c.text), QColor(c.hover)), 4.5) << c.text.toStdString();
    }
    // The program's formula agrees with the guidelines'.
    EXPECT_NEAR(style::contrast_ratio(Qt::white, QColor("#F57C00")),
                test::contrast_ratio(Qt::white, QColor("#F57C00")), 1e-9);
    EXPECT_NEAR(style::contrast_ratio(Qt::black, Qt::white), 21.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(BothThemes, PaletteContrast, ::testing::ValuesIn(kThemes), theme_name);

// The whole window in a theme, with the settings window open.
class WindowContrast : public ::testing::TestWithParam<Theme> {
protected:
    void SetUp() override {
        QDir().mkpath(QString::fromStdString(prefs::CONFIG_DIR()));
        QFile f(QString::fromStdString(prefs::CONFIG_FILE()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("{\"theme\": \"") + GetParam().name + "\"}");
        f.close();
        app_ = std::make_unique<EditorApp>();
        app_->dialog_script.close_question = [] { return int(QMessageBox::No); };
        app_->resize(1300, 850);
        app_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app_.get()));
        app_->open_settings();
        QTest::qWait(20);
    }
    void TearDown() override {
        app_.reset();
        style::apply_appearance(*qApp, style::Appearance::Dark);
        theme::set_theme("dark");
    }

    korvane::testing::TempHome home_;
    std::unique_ptr<EditorApp> app_;
};

TEST_P(WindowContrast, EveryStyledButtonReadsOnItsFaceAndUnderThePointer) {
    QList<QPushButton*> buttons = app_->findChildren<QPushButton*>();
    ASSERT_FALSE(app_->findChildren<QDialog*>().isEmpty()) << "the settings window is open";
    int measured = 0;
    for (QPushButton* b : buttons) {
        const style::ButtonColors c = style::shown_colors(b);
        if (c.fill.isEmpty() || c.text.isEmpty())
            continue;  // not styled by us: the palette's pairs above
        SCOPED_TRACE((b->objectName() + " \"" + b->text() + "\"").toStdString());
        const QColor text(c.text);
        QColor face(c.fill);
        if (c.fill == "transparent") {
            if (!b->isVisible())
                continue;  // its surface is known only where it is shown
            // The surface behind it, as drawn.
            QWidget* window = b->window();
            const QImage shot = window->grab().toImage();
            face = test::most_common_colour(
                shot.copy(QRect(b->mapTo(window, QPoint(0, 0)), b->size())));
        }
        EXPECT_GE(test::contrast_ratio(text, face), 4.5)
            << c.text.toStdString() << " on " << face.name().toStdString();
        EXPECT_GE(test::contrast_ratio(text, QColor(c.hover)), 4.5)
            << c.text.toStdString() << " on " << c.hover.toStdString() << " under the pointer";
        ++measured;
    }
    EXPECT_GE(measured, 20);  // the side panel, the Modify tab and the settings window
}

INSTANTIATE_TEST_SUITE_P(BothThemes, WindowContrast, ::testing::ValuesIn(kThemes), theme_name);

}  // namespace
