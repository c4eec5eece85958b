// The Modify tab's file list as drawn in both themes: its rows readable
// (unselected and selected), the list visible while empty, long names cut
// in the middle with the full path as tooltip.
#include "widgets/style.h"
#include "assembly/modify_tab.h"
#include "assembly_fixtures.h"
#include "resources/theme.h"
#include "resources/translations.h"
#include "support/contrast.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace korvane {
namespace {

// The name does two jobs: it is handed to theme::set_theme and, through the generator at the end
// of the suite, becomes the suffix of the test names. GoogleTest accepts only letters, digits and
// underscores there, so a new entry must keep to those.
struct Theme {
    const char* name;
    style::Appearance appearance;
};
constexpr Theme kThemes[] = {{"dark", style::Appearance::Dark}, {"light", style::Appearance::Light}};

class ModifyListLook : public ::testing::TestWithParam<Theme> {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        // The look is set before the widgets exist, so the tab is built as well as drawn under the
        // theme being tested.
        style::apply_appearance(*qApp, GetParam().appearance);
        theme::set_theme(GetParam().name);
        host_ = std::make_unique<QWidget>();
        host_->resize(1000, 600);
        tab_ = new ModifyTab(host_.get(), [] { return i18n::get_translations("fr"); });
        // An error the tab reports fails the running test with its title and text.
        tab_->dialog_script.on_error = [](const QString& t, const QString& m) {
            ADD_FAILURE() << t.toStdString() << ": " << m.toStdString();
        };
        host_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
    }
    // The application's look outlives the test, so dark is put back for whatever runs next in the
    // process. The host goes first and takes the tab with it, which leaves tab_ dangling until the
    // next SetUp.
    void TearDown() override {
        host_.reset();
        style::apply_appearance(*qApp, style::Appearance::Dark);
        theme::set_theme("dark");
    }

    QListWidget& list() { return *tab_->listbox; }
    QImage shot() { return host_->grab().toImage(); }
    // shot() is an image of the host, so a point in the list has to be mapped here before its
    // pixel is read. The two agree only at a device pixel ratio of 1.
    QPoint in_host(const QPoint& list_point) { return list().mapTo(host_.get(), list_point); }

    korvane::testing::TempHome home_;
    std::unique_ptr<QWidget> host_;
    ModifyTab* tab_ = nullptr;  // owned by host_
};

TEST_P(ModifyListLook, RowsAreReadableSelectedOrNot) {
    list().addItem(QStringLiteral("rapport annuel.pdf"));
    list().addItem(QStringLiteral("annexes.pdf"));
    list().item(1)->setSelected(true);
    QTest::qWait(20);
    const QImage img = shot();
    for (int row : {0, 1}) {
        SCOPED_TRACE(row == 0 ? "unselected row" : "selected row");
        const QRect r = list().visualItemRect(list().item(row));
        // visualItemRect() counts from the viewport, which lies inside the list's frame. Hence two
        // mappings: viewport to list, then list to host.
        const QRect area(in_host(list().viewport()->mapTo(&list(), r.topLeft())), r.size());
        EXPECT_GE(test::drawn_text_contrast(img.copy(area)), 4.5);
    }
}

TEST_P(ModifyListLook, TheEmptyListShowsWhereItIs) {
    ASSERT_EQ(list().count(), 0);
    const QImage img = shot();
    // Its left edge, the fill inside and the surface outside, mid-height.
    const int y = list().height() / 2;
    const QColor edge = img.pixel(in_host({0, y}));
    const QColor inside = img.pixel(in_host({10, y}));
    // A negative x is valid here: the mapping only shifts the point, giving the host's pixel 5 to
    // the left of the list.
    const QColor outside = img.pixel(in_host({-5, y}));
    EXPECT_GE(test::contrast_ratio(edge, inside), 3.0)
        << edge.name().toStdString() << " against " << inside.name().toStdString();
    EXPECT_GE(test::contrast_ratio(edge, outside), 3.0)
        << edge.name().toStdString() << " against " << outside.name().toStdString();
}

TEST_P(ModifyListLook, LongNamesAreCutInTheMiddleWithThePathAsTooltip) {
    QTemporaryDir dir;
    const QString name = QStringLiteral("compte-rendu de la réunion du conseil d'administration du 12 mars.pdf");
    const QString path = dir.filePath(name);
    ASSERT_TRUE(test::write_file(path, test::make_tagged_pdf("A", 1)));
    tab_->_add_paths({path});
    QTest::qWait(20);
    ASSERT_EQ(list().count(), 1);
    QListWidgetItem* item = list().item(0);
    // The item keeps the whole name as its text; the cut happens only when it is painted.
    EXPECT_EQ(item->text(), name);
    EXPECT_EQ(item->toolTip(), QDir::toNativeSeparators(path));
    EXPECT_EQ(list().textElideMode(), Qt::ElideMiddle);
    // The row fits the list: nothing to scroll sideways, so the delegate cuts
    // the name instead of hiding its end.
    EXPECT_FALSE(list().horizontalScrollBar()->isVisible());
    EXPECT_LE(list().visualItemRect(item).right(), list().viewport()->width());
}

INSTANTIATE_TEST_SUITE_P(BothThemes, ModifyListLook, ::testing::ValuesIn(kThemes),
                         [](const ::testing::TestParamInfo<Theme>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane
