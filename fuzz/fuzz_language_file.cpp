// Bytes as a language file, through the real catalogue lookup, for a code
// with a built-in catalogue ("en") and for one without ("de"), and every
// text to the QString the screens show. Besides crashes, leaks and hangs it
// stops when the catalogue is not the built-in one with the file's text
// members over it (or the fallback, when the file counts as absent).
#include "resources/json_file.h"
#include "resources/translations.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

namespace i18n = korvane::i18n;
namespace json_file = korvane::json_file;

// A scratch language folder for the whole run (under TMPDIR), where
// de.json is a link to en.json: one write serves both codes.
struct ScratchLangDir {
    QTemporaryDir dir;
    ScratchLangDir() {
        if (!dir.isValid() || !QFile::link(dir.filePath("en.json"), dir.filePath("de.json")))
            std::abort();
        i18n::set_lang_dir_for_testing(dir.path().toStdString());
    }
};

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

// What the lookup must give for a code whose file holds these bytes.
i18n::Catalogue expected_catalogue(const std::string& code, const QByteArray& bytes) {
    const auto& builtin = i18n::TRANSLATIONS();
    const auto own = builtin.find(code);
    const auto file = json_file::parse(bytes);
    if (!file || !file->is_object() || file->empty())
        return own != builtin.end() ? own->second : builtin.at("fr");
    i18n::Catalogue catalogue = own != builtin.end() ? own->second : i18n::Catalogue();
    for (const auto& [key, value] : file->items())
        if (value.is_string())
            catalogue[key] = value.get<std::string>();
    return catalogue;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchLangDir lang_dir;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile file(lang_dir.dir.filePath("en.json"));
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "scratch file opens");
        require(file.write(bytes) == bytes.size(), "scratch file written");
    }

    for (const std::string code : {"en", "de"}) {
        const i18n::Catalogue catalogue = i18n::get_translations(code);
        require(catalogue == expected_catalogue(code, bytes),
                "catalogue is the built-in one with the file's texts over it");
        for (const auto& [key, text] : catalogue) {
            const QString shown = i18n::tr(catalogue, key);
            require(shown.size() <= qsizetype(text.size()), "a text converts to UTF-16");
            (void)i18n::tr_or(catalogue, key, QStringLiteral("fallback"));
        }
        (void)i18n::tr(catalogue, "title");
        (void)i18n::tr_or(catalogue, "error", QStringLiteral("Erreur"));
    }
    return 0;
}
