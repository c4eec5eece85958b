/*
 * Holds a dark and a light palette that stay constant, and one active palette that is a changeable
 * copy. set_theme() overwrites that copy, and color() reads from it. Texts already returned by
 * color() do not follow a later change of theme, so callers must ask again.
 */
#include "resources/theme.h"

namespace korvane::theme {

const Palette& COLORS_DARK() {
    static const Palette palette{
        {"bg_dark", "#2B2B2B"},       {"bg_section", "#1a1a1a"},   {"bg_section_alt", "#2a2a2a"},
        {"bg_props", "#333333"},      {"accent", "#00A8E8"},       {"success", "#2E7D32"},
        {"danger", "#C62828"},        {"danger_hover", "#B71C1C"}, {"warning", "#F57C00"},
        {"warning_hover", "#E65100"}, {"primary", "#1976D2"},      {"hover", "#333333"},
        {"hover_alt", "#3a3a3a"},     {"border", "#444444"},       {"text", "white"},
        {"canvas_bg", "#2B2B2B"},
    };
    return palette;
}

const Palette& COLORS_LIGHT() {
    static const Palette palette{
        {"bg_dark", "#E8E8E8"},       {"bg_section", "#F5F5F5"},   {"bg_section_alt", "#EEEEEE"},
        {"bg_props", "#E0E0E0"},      {"accent", "#0288D1"},       {"success", "#2E7D32"},
        {"danger", "#C62828"},        {"danger_hover", "#B71C1C"}, {"warning", "#F57C00"},
        {"warning_hover", "#E65100"}, {"primary", "#1976D2"},      {"hover", "#E0E0E0"},
        {"hover_alt", "#BDBDBD"},     {"border", "#BDBDBD"},       {"text", "black"},
        {"canvas_bg", "#FFFFFF"},
    };
    return palette;
}

// The pointers stay valid because both palettes are function statics. Both define the same roles;
// a role added to one belongs in the other, or color() gives its fallback there.
const std::map<std::string, const Palette*>& THEMES() {
    static const std::map<std::string, const Palette*> themes{
        {"dark", &COLORS_DARK()},
        {"light", &COLORS_LIGHT()},
    };
    return themes;
}

Palette& COLORS() {
    static Palette active = COLORS_DARK();
    return active;
}

const Palette& set_theme(const std::string& name) {
    const auto it = THEMES().find(name);
    // Assigns into the existing object, so references from COLORS() remain good and show the new
    // palette.
    COLORS() = it != THEMES().end() ? *it->second : COLORS_DARK();
    return COLORS();
}

QString color(const std::string& role, const QString& fallback) {
    const Palette& active = COLORS();
    const auto it = active.find(role);
    return it != active.end() ? it->second : fallback;
}

}  // namespace korvane::theme
