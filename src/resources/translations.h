#pragma once
// The string catalogue: texts by key in French and English, with optional
// language files (lang/<code>.json) merged over the built-in texts. Every
// lookup reads the language file again; nothing is cached.

#include <QString>

#include <map>
#include <string>

namespace korvane::i18n {

using Catalogue = std::map<std::string, std::string>;  // key -> UTF-8 text

// Built-in catalogues by language code ("fr", "en"); 200 keys each.
const std::map<std::string, Catalogue>& TRANSLATIONS();

// Folder of the language files, worked out once (build kind).
const std::string& LANG_DIR();
// Tests point the lookup at another folder.
void set_lang_dir_for_testing(const std::string& dir);

// Built-in catalogue of code with its language file's members over it; a
// missing, unreadable, non-UTF-8, non-JSON, non-object or empty file counts
// as absent. An unknown code without a file gives the French catalogue.
Catalogue get_translations(const std::string& code);

// Text of key, or fallback when the catalogue lacks it.
QString tr_or(const Catalogue& cat, const std::string& key, const QString& fallback);
// Text of a key that must be present; the key itself when it is not.
QString tr(const Catalogue& cat, const std::string& key);

}  // namespace korvane::i18n
