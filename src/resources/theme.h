#pragma once
// The two colour palettes and the active one. GUI thread only.

#include <QString>

#include <map>
#include <string>

namespace korvane::theme {

using Palette = std::map<std::string, QString>;  // role -> colour text

const Palette& COLORS_DARK();
const Palette& COLORS_LIGHT();
// "dark" -> COLORS_DARK, "light" -> COLORS_LIGHT.
const std::map<std::string, const Palette*>& THEMES();

// Installs a copy of the named palette (the dark one for any other name) as
// the active palette and returns it.
const Palette& set_theme(const std::string& name);
// The active palette; a copy of the dark one until set_theme is called.
Palette& COLORS();
// Role of the active palette; fallback when the role is missing.
QString color(const std::string& role, const QString& fallback = QString());

}  // namespace korvane::theme
