// The two palettes and the active copy.
#include "resources/theme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

namespace theme = korvane::theme;

// The sizes and the lookups work together: sixteen different roles found in a palette of sixteen
// leave no room for an unlisted one. A new role therefore needs a row here and a higher count.
TEST(Palettes, SixteenRolesWithTheirColours) {
    struct Case {
        const char* role;
        const char* dark;
        const char* light;
    } const cases[] = {
        {"bg_dark", "#2B2B2B", "#E8E8E8"},       {"bg_section", "#1a1a1a", "#F5F5F5"},
        {"bg_section_alt", "#2a2a2a", "#EEEEEE"}, {"bg_props", "#333333", "#E0E0E0"},
        {"accent", "#00A8E8", "#0288D1"},        {"success", "#2E7D32", "#2E7D32"},
        {"danger", "#C62828", "#C62828"},        {"danger_hover", "#B71C1C", "#B71C1C"},
        {"warning", "#F57C00", "#F57C00"},       {"warning_hover", "#E65100", "#E65100"},
        {"primary", "#1976D2", "#1976D2"},       {"hover", "#333333", "#E0E0E0"},
        {"hover_alt", "#3a3a3a", "#BDBDBD"},     {"border", "#444444", "#BDBDBD"},
        {"text", "white", "black"},              {"canvas_bg", "#2B2B2B", "#FFFFFF"},
    };
    ASSERT_EQ(theme::COLORS_DARK().size(), 16u);
    ASSERT_EQ(theme::COLORS_LIGHT().size(), 16u);
    for (const Case& c : cases) {
        EXPECT_EQ(theme::COLORS_DARK().at(c.role), c.dark) << c.role;
        EXPECT_EQ(theme::COLORS_LIGHT().at(c.role), c.light) << c.role;
    }
    ASSERT_EQ(theme::THEMES().size(), 2u);
    // Compares addresses: THEMES must point at the palettes themselves, not at copies of them.
    EXPECT_EQ(theme::THEMES().at("dark"), &theme::COLORS_DARK());
    EXPECT_EQ(theme::THEMES().at("light"), &theme::COLORS_LIGHT());
}

TEST(ActivePalette, IsDarkBeforeAnyThemeIsSet) {
    // Other tests of this program select themes; a fresh process shows the
    // state at start-up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test program again for this statement, so themes chosen
    // earlier in this process do not count. The child reports the comparison through its exit
    // code, 0 for equal.
    EXPECT_EXIT(std::exit(theme::COLORS() == theme::COLORS_DARK() ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

// Names must match exactly. "Light" and "light " (with a trailing space) are unknown names, and an
// unknown name selects the dark palette even when light was active before.
TEST(ActivePalette, SetThemeInstallsACopyOfTheNamedPalette) {
    struct Case {
        const char* name;
        bool light;
    } const cases[] = {
        {"light", true}, {"dark", false}, {"Light", false}, {"DARK", false},
        {"", false},     {"blue", false}, {"light ", false},
    };
    for (const Case& c : cases) {
        const theme::Palette& expected = c.light ? theme::COLORS_LIGHT() : theme::COLORS_DARK();
        const theme::Palette& returned = theme::set_theme(c.name);
        // The returned reference is the active palette itself, so a caller may use either one.
        EXPECT_EQ(&returned, &theme::COLORS()) << c.name;
        EXPECT_EQ(theme::COLORS(), expected) << c.name;
        // Equal contents at another address show that the active palette is a copy.
        EXPECT_NE(&theme::COLORS(), &expected) << c.name;
    }
    // The active palette is shared by the whole process, so dark is put back for the tests that
    // follow.
    theme::set_theme("dark");
}

TEST(ActivePalette, ChangingTheActiveCopyLeavesThePalettesAlone) {
    for (const char* name : {"dark", "light"}) {
        theme::set_theme(name);
        theme::COLORS()["accent"] = "#123456";
        // With the role gone from the active copy, color() has to use the caller's fallback,
        // although the named palette still holds the text colour.
        theme::COLORS().erase("text");
        EXPECT_EQ(theme::color("accent"), "#123456");
        EXPECT_EQ(theme::color("text", "white"), "white");  // the page labels' fallback
        EXPECT_EQ(theme::THEMES().at(name)->at("accent"),
                  std::string(name) == "dark" ? "#00A8E8" : "#0288D1");
        EXPECT_TRUE(theme::THEMES().at(name)->count("text"));
        // A new selection starts again from the untouched palette.
        EXPECT_EQ(theme::set_theme(name), *theme::THEMES().at(name));
    }
    EXPECT_EQ(theme::COLORS_DARK().at("text"), "white");
    EXPECT_EQ(theme::COLORS_LIGHT().at("text"), "black");
    theme::set_theme("dark");
}

}  // namespace
