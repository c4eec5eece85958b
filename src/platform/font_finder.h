#pragma once
// Installed fonts that can draw a character, found through fontconfig, for
// text that the standard PDF fonts cannot encode.

#include <optional>
#include <string>

namespace korvane::font_finder {

struct Face {
    std::string file;  // font file
    int index = 0;     // face inside a collection (.ttc), else 0
    bool operator<(const Face& o) const { return file != o.file ? file < o.file : index < o.index; }
};

// The installed font nearest to the standard PDF font base_font
// ("Helvetica-Bold", "Times-Italic", ...) that has an outline glyph for c and
// can be embedded in a PDF as TrueType; none when no installed font has one.
// Colour bitmap fonts (emoji) are not offered: most PDF readers cannot draw
// them. Fonts the caller found unusable are skipped (see reject()).
std::optional<Face> find(const std::string& base_font, char32_t c);

// Marks a face as unusable (its file could not be read or forbids
// embedding): find() offers the next candidate from then on.
void reject(const Face& face);

}  // namespace korvane::font_finder
