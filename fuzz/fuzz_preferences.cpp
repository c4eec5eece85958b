// Bytes as the preferences file, through the real load path, the typed
// readers that start-up and the Editor use, the writer and the save.
// Besides crashes, leaks and hangs it stops on broken invariants: the load
// holds exactly the known keys in file order, the written form reads back
// as what was loaded, small files parse as the JSON library's own ordered
// parser parses them, and a save changes only the key it is given.
#include "resources/json_file.h"
#include "resources/preferences.h"
#include "resources/recent_files.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

namespace {

namespace prefs = korvane::prefs;
namespace json_file = korvane::json_file;
using prefs::Preferences;

// HOME in a scratch folder for the whole run (under TMPDIR).
struct ScratchHome {
    QTemporaryDir dir;
    ScratchHome() {
        if (!dir.isValid())
            std::abort();
        qputenv("HOME", QFile::encodeName(dir.path()));
        prefs::init_config_paths();
        if (!QDir().mkpath(QString::fromStdString(prefs::CONFIG_DIR())))
            std::abort();
    }
};

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

// The JSON library's ordered parser with the same depth limit. Quadratic in
// the members of an object, so only asked about small inputs.
struct TooDeep : std::exception {};
std::optional<Preferences> reference_parse(const char* begin, const char* end) {
    const auto depth_guard = [](int depth, Preferences::parse_event_t event, Preferences&) {
        if ((event == Preferences::parse_event_t::object_start ||
             event == Preferences::parse_event_t::array_start) &&
            depth >= json_file::MAX_DEPTH)
            throw TooDeep();
        return true;
    };
    try {
        return Preferences::parse(begin, end, depth_guard);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

constexpr std::size_t kReferenceLimit = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchHome home;
    const char* begin = reinterpret_cast<const char*>(data);
    const QString path = QString::fromStdString(prefs::CONFIG_FILE());
    // A damaged file is kept aside before a save writes over it, under a
    // name of its second; runs make hundreds a second, and once a second's
    // names are used up the save leaves the file alone. Each run starts
    // with none kept.
    {
        QDir dir(QString::fromStdString(prefs::CONFIG_DIR()));
        for (const QString& kept : dir.entryList({QFileInfo(path).fileName() + QStringLiteral(".bad-*")},
                                                 QDir::Files | QDir::System | QDir::Hidden))
            dir.remove(kept);
    }
    {
        QFile file(path);
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "scratch file opens");
        require(file.write(begin, qint64(size)) == qint64(size), "scratch file written");
    }

    if (size <= kReferenceLimit) {
        const auto ours = json_file::parse(begin, begin + size);
        const auto reference = reference_parse(begin, begin + size);
        require(ours.has_value() == reference.has_value(), "parsers agree on validity");
        if (ours)
            require(*ours == *reference && ours->dump() == reference->dump(),
                    "parsers agree on values and member order");
    }

    const Preferences loaded = prefs::load_preferences();
    require(loaded.is_object() && loaded.size() == prefs::DEFAULTS().size(),
            "load holds every known key");
    auto expected_key = prefs::DEFAULTS().items().begin();
    for (const auto& [key, value] : loaded.items()) {
        require(key == expected_key.key(), "load keeps the keys in file order");
        ++expected_key;
    }

    // What start-up, the Editor and the file dialogs read.
    (void)prefs::get_string(loaded, "language");
    (void)prefs::get_string(loaded, "theme");
    (void)prefs::get_string(loaded, "default_tab");
    (void)prefs::get_int(loaded, "window_width", 200, 16384);
    (void)prefs::get_int(loaded, "window_height", 200, 16384);
    (void)prefs::get_int(loaded, "max_undo", 1, 100000);
    (void)prefs::get_double(loaded, "zoom_level", 0.2, 4.0);
    (void)prefs::get_bool(loaded, "compress_on_save");
    (void)prefs::get_last_directory(loaded);
    (void)prefs::get_initial_dir();
    // The recent files: whatever the file held, a clean list within the cap.
    QStringList recent = prefs::recent_files_of(loaded);
    require(recent.size() <= prefs::MAX_RECENT_FILES, "recent files within the cap");
    require(recent.removeDuplicates() == 0, "recent files listed once each");
    for (const QString& path : recent)
        require(!path.isEmpty() && QDir::isAbsolutePath(path), "recent files are absolute paths");

    const std::string text = prefs::format_preferences(loaded);
    const auto back = json_file::parse(text.data(), text.data() + text.size());
    require(back.has_value(), "written preferences are JSON");
    require(*back == loaded && back->dump() == loaded.dump(),
            "written preferences read back as loaded");

    prefs::save_preferences({{"compress_on_save", false}});
    Preferences saved = loaded;
    saved["compress_on_save"] = false;
    require(prefs::load_preferences() == saved, "a save changes only the given key");
    return 0;
}
