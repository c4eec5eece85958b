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

// Colours of the controls that keep one look in both palettes (the side
// panel's sections and buttons, the floating toolbar), by role.
namespace fixed {
inline const QString SECTION_FILL = QStringLiteral("#1a1a1a");     // section frames, floating toolbar
inline const QString SECTION_HOVER = QStringLiteral("#333333");    // section headers
inline const QString PROPERTIES_FILL = QStringLiteral("#333333");  // the properties' own frame
inline const QString SUBSECTION_FILL = QStringLiteral("#2a2a2a");  // the shapes' frame
inline const QString SUBSECTION_HOVER = QStringLiteral("#3a3a3a");
inline const QString TOOLBAR_BORDER = QStringLiteral("#00A8E8");
inline const QString SAVE_FILL = QStringLiteral("#2E7D32");
inline const QString ADD_TEXT_FILL = QStringLiteral("#F57C00");
inline const QString ADD_TEXT_HOVER = QStringLiteral("#E65100");
inline const QString CENSOR_FILL = QStringLiteral("black");
inline const QString CENSOR_HOVER = QStringLiteral("#333333");
inline const QString CENSOR_TEXT = QStringLiteral("white");
inline const QString CENSOR_BORDER = QStringLiteral("#555555");
inline const QString SELECT_MODE_FILL = QStringLiteral("#555555");
inline const QString SELECT_MODE_HOVER = QStringLiteral("#444444");
inline const QString SELECT_MODE_ACTIVE_FALLBACK = QStringLiteral("#C62828");  // role "danger"
inline const QString ADD_SHAPE_FILL = QStringLiteral("#1976D2");
inline const QString ADD_IMAGE_FILL = QStringLiteral("#7B1FA2");
inline const QString DELETE_FILL = QStringLiteral("#C62828");
inline const QString DELETE_HOVER = QStringLiteral("#B71C1C");
}  // namespace fixed

}  // namespace korvane::theme
