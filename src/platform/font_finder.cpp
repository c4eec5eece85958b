/*
 * Finds an installed TrueType font that can draw a given character, as near as possible to the
 * look of a standard PDF font. find() asks fontconfig once per base font for a sorted list of
 * candidates, keeps it, and returns the first face that has the character and was not rejected. A
 * caller that cannot use a face passes it to reject() and asks again, which gives the next one.
 * One mutex guards the lists and the rejections.
 */
#include "platform/font_finder.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace korvane::font_finder {

namespace {

// The character set is held by a reference of its own, so it outlives the fontconfig result it
// came from.
struct Candidate {
    Face face;
    FcCharSet* charset = nullptr;  // kept reference
};

// Lists are kept per base font, so fonts installed after a list was built are not seen by it.
// Rejections are shared: a face rejected for one base font is passed over for the others too.
struct Cache {
    std::mutex mutex;
    std::map<std::string, std::vector<Candidate>> by_font;  // never freed: process lifetime
    std::set<Face> rejected;
};

Cache& cache() {
    static Cache* c = new Cache;  // outlives static destructors that might still ask
    return *c;
}

// The family the screen draws a standard font with, and its weight and slant.
void screen_style(const std::string& base_font, std::string& family, int& weight, int& slant) {
    // Comparing rfind at position 0 tests for a prefix. Example: "Times-BoldItalic" gives Times
    // New Roman, bold, italic; "Helvetica" matches neither prefix and gives Arial, regular,
    // upright.
    if (base_font.rfind("Times", 0) == 0)
        family = "Times New Roman";
    else if (base_font.rfind("Courier", 0) == 0)
        family = "Courier New";
    else
        family = "Arial";
    weight = base_font.find("Bold") != std::string::npos ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
    slant = base_font.find("Italic") != std::string::npos || base_font.find("Oblique") != std::string::npos
                ? FC_SLANT_ITALIC
                : FC_SLANT_ROMAN;
}

// Every usable installed font, nearest to the style first.
std::vector<Candidate> candidates_for(const std::string& base_font) {
    std::vector<Candidate> out;
    std::string family;
    int weight = 0, slant = 0;
    screen_style(base_font, family, weight, slant);
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return out;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddInteger(pattern, FC_SLANT, slant);
    // Both substitutions have to come before sorting: the first applies the configuration's rules,
    // such as replacements for a family that is not installed, the second fills in what the
    // pattern leaves open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Trimming is off (FcFalse). It would drop fonts whose characters earlier ones already cover,
    // yet those earlier ones may be filtered out below or rejected later.
    FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!set)
        return out;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* file = nullptr;
        FcChar8* format = nullptr;
        FcCharSet* charset = nullptr;
        int index = 0;
        FcBool outline = FcFalse, color = FcFalse;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
            FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch)
            continue;
        // These three results are not checked because the starting values decide: no index means
        // face 0, no outline entry drops the font, no colour entry keeps it.
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
        FcPatternGetBool(font, FC_COLOR, 0, &color);
        // Glyph outlines in a 'glyf' table: what the embedding writes.
        if (!outline || color || std::string(reinterpret_cast<const char*>(format)) != "TrueType")
            continue;
        // Variable fonts list one entry per named instance (index above 0xffff).
        if (index < 0 || index > 0xffff)
            continue;
        // FcCharSetCopy adds a reference rather than duplicating the set; without it the pointer
        // would dangle once the font set is destroyed below.
        out.push_back({Face{reinterpret_cast<const char*>(file), index}, FcCharSetCopy(charset)});
    }
    FcFontSetDestroy(set);
    return out;
}

}  // namespace

std::optional<Face> find(const std::string& base_font, char32_t c) {
    Cache& k = cache();
    std::lock_guard lock(k.mutex);
    auto it = k.by_font.find(base_font);
    // The first question about a base font does the sorting with the mutex held, so other callers
    // wait. An empty list is kept as well and is not tried again.
    if (it == k.by_font.end())
        it = k.by_font.emplace(base_font, candidates_for(base_font)).first;
    // List order is nearness to the style, so the first match is the best one; a later face is
    // returned only when the nearer ones lack the character or were rejected.
    for (const Candidate& cand : it->second)
        if (FcCharSetHasChar(cand.charset, static_cast<FcChar32>(c)) && !k.rejected.count(cand.face))
            return cand.face;
    return std::nullopt;
}

void reject(const Face& face) {
    Cache& k = cache();
    std::lock_guard lock(k.mutex);
    // The cached lists stay as they are; find() tests this set at each lookup. Rejecting a face
    // twice changes nothing.
    k.rejected.insert(face);
}

}  // namespace korvane::font_finder
