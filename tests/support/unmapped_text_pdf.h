#pragma once
// A PDF whose first page's text cannot be read as Unicode: seven characters
// in a Type 3 font whose glyph names mean nothing and that has no ToUnicode
// map (the engine reads them as U+FFFD), then "ok" in Helvetica. Its second
// page reads "Jean Dupont" in Helvetica.

#include <QByteArray>

namespace korvane::test {

QByteArray make_unmapped_text_pdf();

}  // namespace korvane::test
