#include "resources/preferences.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <thread>
#include <utility>

#include <unistd.h>

#ifndef KORVANE_PACKAGED
#define KORVANE_PACKAGED 0
#endif

namespace korvane::prefs {

namespace {

struct ConfigPaths {
    bool ready = false;
    std::string dir;
    std::string file;
};

ConfigPaths& path_storage() {
    static ConfigPaths paths;
    return paths;
}

const ConfigPaths& config_paths() {
    if (!path_storage().ready)
        init_config_paths();
    return path_storage();
}

// Shortest text that reads back as the same double: fixed notation for
// exponents from -4 to 15 with at least one digit after the point, otherwise
// d.ddde+XX. Non-finite values have no JSON form and are written as null.
std::string format_double(double value) {
    if (!std::isfinite(value))
        return "null";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);  // e.g. "-1.5000000000000002e+00"
    const auto e_pos = sci.find('e');
    const bool negative = sci[0] == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e_pos; ++i)
        if (sci[i] != '.')
            digits += sci[i];
    const int exponent = std::stoi(sci.substr(e_pos + 1));

    std::string out = negative ? "-" : "";
    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            const auto int_len = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= int_len) {
                out += digits + std::string(int_len - digits.size(), '0') + ".0";
            } else {
                out += digits.substr(0, int_len) + "." + digits.substr(int_len);
            }
        } else {
            out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        }
    } else {
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        const int mag = std::abs(exponent);
        out += exponent < 0 ? "e-" : "e+";
        if (mag < 10)
            out += '0';
        out += std::to_string(mag);
    }
    return out;
}

void write_value(std::string& out, const Preferences& value, int level) {
    const std::string inner(static_cast<std::size_t>(level + 1) * 2, ' ');
    const std::string outer(static_cast<std::size_t>(level) * 2, ' ');
    switch (value.type()) {
    case Preferences::value_t::object: {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first)
                out += ",\n";
            first = false;
            out += inner;
            out += Preferences(key).dump(-1, ' ', false, Preferences::error_handler_t::replace);
            out += ": ";
            write_value(out, member, level + 1);
        }
        out += "\n" + outer + "}";
        return;
    }
    case Preferences::value_t::array: {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ",\n";
            first = false;
            out += inner;
            write_value(out, element, level + 1);
        }
        out += "\n" + outer + "]";
        return;
    }
    case Preferences::value_t::number_float:
        out += format_double(value.get<double>());
        return;
    default:
        // Strings keep non-ASCII as itself; bytes that are not UTF-8 (only
        // possible from a caller, never from the file) become U+FFFD.
        out += value.dump(-1, ' ', false, Preferences::error_handler_t::replace);
        return;
    }
}

}  // namespace

const Preferences& DEFAULTS() {
    static const Preferences defaults = [] {
        Preferences d = Preferences::object();
        d["language"] = "fr";
        d["theme"] = "dark";
        d["window_width"] = 1300;
        d["window_height"] = 850;
        d["zoom_level"] = 1.0;
        d["zoom_min"] = 0.2;
        d["zoom_max"] = 4.0;
        d["max_undo"] = 50;
        d["default_tab"] = "edit";
        d["last_directory"] = nullptr;
        d["compress_on_save"] = true;
        // Newest first; read and written through recent_files.h.
        d["recent_files"] = Preferences::array();
        return d;
    }();
    return defaults;
}

std::string config_dir_for(bool packaged, bool windows, const QString& home,
                           const QString& local_app_data) {
    QString dir;
    if (packaged && windows) {
        const QString base = local_app_data.isEmpty() ? home : local_app_data;
        dir = QDir::fromNativeSeparators(base) + "/Korvane";
    } else if (packaged) {
        dir = home + "/.config/korvane";
    } else {
        dir = home + "/.config/tessary";
    }
    return QDir::cleanPath(dir).toStdString();
}

void init_config_paths() {
#ifdef Q_OS_WIN
    constexpr bool windows = true;
#else
    constexpr bool windows = false;
#endif
    ConfigPaths& paths = path_storage();
    paths.dir = config_dir_for(KORVANE_PACKAGED != 0, windows, QDir::homePath(),
                               qEnvironmentVariable("LOCALAPPDATA"));
    paths.file = paths.dir + "/preferences.json";
    paths.ready = true;
}

const std::string& CONFIG_DIR() { return config_paths().dir; }
const std::string& CONFIG_FILE() { return config_paths().file; }

std::optional<Preferences> read_json_file(const QString& path) {
    return json_file::read(path);
}

namespace {

// The file's members when it holds a JSON object; empty otherwise.
std::optional<Preferences> read_stored_object() {
    auto parsed = read_json_file(QString::fromStdString(CONFIG_FILE()));
    if (parsed && parsed->is_object())
        return parsed;
    return std::nullopt;
}

Preferences over_defaults(const std::optional<Preferences>& stored) {
    Preferences prefs = DEFAULTS();
    if (stored) {
        for (const auto& [key, value] : stored->items())
            if (prefs.contains(key))
                prefs[key] = value;
    }
    return prefs;
}

std::optional<QString>& kept_aside_notice() {
    static std::optional<QString> notice;
    return notice;
}

// Largest damaged file copied aside where it cannot be linked aside.
constexpr qint64 MAX_COPIED_ASIDE = 64LL << 20;

// Gives the damaged file at path a second name beside it,
// preferences.json.bad-<yyyyMMdd-HHmmss>, never over an earlier one: a hard
// link where the file system allows it (the new file's rename then leaves
// the old content under that name alone), else a copy. Returns the new
// name, empty when the file could not be kept.
QString keep_aside(const QString& path) {
    // Through a symbolic link, the file it points at is the one replaced.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return {};
    const QString base = path + QStringLiteral(".bad-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 100; ++n) {
        const QString name = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        if (QFileInfo::exists(name) || QFileInfo(name).isSymLink())
            continue;
        if (::link(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()) == 0)
            return name;
        if (errno == EEXIST)
            continue;
        // No hard link here (another file system, or one without them).
        if (QFileInfo(target).size() > MAX_COPIED_ASIDE || !QFile::copy(target, name))
            return {};
        return name;
    }
    return {};
}

// Puts text in place of the regular file at path (or makes it), through a
// symbolic link in its target: a new file beside it, with the old one's
// permissions, renamed over it, so a failed write leaves the old content as
// it was. Every count is checked (a short write fails). The new file is
// synced after the rename, on a thread of its own: a sync waits for all
// else the disk has to write back (a fifth of a second after a large file
// was copied), and this runs on the GUI thread. A power cut in between may
// leave the file damaged, which gives the defaults.
void replace_file(const QString& path, const std::string& text) {
    const QFileInfo info(path);
    const QString target = info.exists() ? info.canonicalFilePath() : info.isSymLink() ? info.symLinkTarget() : path;
    if (target.isEmpty())
        return;
    QTemporaryFile file(target + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return;
    if (QFileInfo::exists(target))
        file.setPermissions(QFileInfo(target).permissions());
    const int fd = file.handle();
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // the temporary file goes with `file`
        done += static_cast<std::size_t>(n);
    }
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return;
    file.setAutoRemove(false);
    const int synced = ::dup(fd);
    if (synced >= 0)
        std::thread([synced] {
            (void)::fdatasync(synced);
            ::close(synced);
        }).detach();
}

}  // namespace

Preferences load_preferences() { return over_defaults(read_stored_object()); }

std::optional<QString> take_kept_aside_notice() {
    return std::exchange(kept_aside_notice(), std::nullopt);
}

std::string format_preferences(const Preferences& prefs) {
    Preferences ordered = Preferences::object();
    for (const auto& [key, fallback] : DEFAULTS().items()) {
        const bool given = prefs.is_object() && prefs.contains(key);
        ordered[key] = given ? prefs.at(key) : fallback;
    }
    std::string out;
    write_value(out, ordered, 0);
    return out;
}

void save_preferences(const Preferences& updates) {
    try {
        const QString dir = QString::fromStdString(CONFIG_DIR());
        QDir().mkpath(dir);  // failure shows up when the file is opened

        const std::optional<Preferences> stored = read_stored_object();
        Preferences merged = over_defaults(stored);
        if (updates.is_object()) {
            for (const auto& [key, value] : updates.items())
                if (merged.contains(key))
                    merged[key] = value;
        }
        const std::string text = format_preferences(merged);

        // Temporary file beside the target, renamed over it on commit, so a
        // failed write leaves the old file as it was. commit() can report
        // success after a short write, so the file is unbuffered (a short
        // write shows in write()'s count) and every count is checked.
        // The save follows symbolic links and renames over their target:
        // only a regular file (or none yet) may be replaced, never a FIFO or
        // a device that a link points at.
        const QString path = QString::fromStdString(CONFIG_FILE());
        const QFileInfo existing(path);
        if (existing.exists() && !existing.isFile())
            return;
        // A regular file that is not a settings object (damaged, not UTF-8,
        // too large, too deep, NaN) may hold hand edits: it is kept under
        // another name before the values are written over it, and left
        // alone when it cannot be kept.
        if (!stored && existing.isFile() && existing.size() > 0) {
            const QString aside = keep_aside(path);
            if (aside.isEmpty())
                return;
            kept_aside_notice() = aside;
        }
        replace_file(path, text);
    } catch (const std::exception&) {
        // A failed save only means the values are not remembered.
    }
}

std::string get_string(const Preferences& p, const std::string& key) {
    if (p.is_object() && p.contains(key) && p.at(key).is_string())
        return p.at(key).get<std::string>();
    const Preferences& d = DEFAULTS();
    return d.contains(key) && d.at(key).is_string() ? d.at(key).get<std::string>() : std::string();
}

int get_int(const Preferences& p, const std::string& key, int min_value, int max_value) {
    if (p.is_object() && p.contains(key)) {
        const Preferences& v = p.at(key);
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()) &&
                static_cast<std::int64_t>(u) >= min_value &&
                static_cast<std::int64_t>(u) <= max_value)
                return static_cast<int>(u);
        } else if (v.is_number_integer()) {
            const auto i = v.get<std::int64_t>();
            if (i >= min_value && i <= max_value)
                return static_cast<int>(i);
        } else if (v.is_number_float()) {
            const double d = v.get<double>();
            if (std::isfinite(d) && d == std::floor(d) && d >= min_value && d <= max_value)
                return static_cast<int>(d);
        }
    }
    const Preferences& d = DEFAULTS();
    return d.contains(key) && d.at(key).is_number_integer() ? d.at(key).get<int>() : 0;
}

int get_clamped_int(const Preferences& p, const std::string& key, int min_value, int max_value) {
    if (p.is_object() && p.contains(key)) {
        const Preferences& v = p.at(key);
        // Compared as doubles: every int is exact there, and a 64-bit integer
        // or a huge float only needs to land on the right side of the ends.
        std::optional<double> whole;
        if (v.is_number_unsigned())
            whole = static_cast<double>(v.get<std::uint64_t>());
        else if (v.is_number_integer())
            whole = static_cast<double>(v.get<std::int64_t>());
        else if (v.is_number_float() && std::isfinite(v.get<double>()) &&
                 v.get<double>() == std::floor(v.get<double>()))
            whole = v.get<double>();
        if (whole) {
            if (*whole <= min_value)
                return min_value;
            if (*whole >= max_value)
                return max_value;
            return static_cast<int>(*whole);
        }
    }
    return get_int(Preferences::object(), key, min_value, max_value);
}

double get_double(const Preferences& p, const std::string& key, double min_value,
                  double max_value) {
    if (p.is_object() && p.contains(key)) {
        const Preferences& v = p.at(key);
        if (v.is_number()) {
            const double d = v.get<double>();
            if (std::isfinite(d) && d >= min_value && d <= max_value)
                return d;
        }
    }
    const Preferences& d = DEFAULTS();
    return d.contains(key) && d.at(key).is_number() ? d.at(key).get<double>() : 0.0;
}

bool get_bool(const Preferences& p, const std::string& key) {
    if (p.is_object() && p.contains(key) && p.at(key).is_boolean())
        return p.at(key).get<bool>();
    const Preferences& d = DEFAULTS();
    return d.contains(key) && d.at(key).is_boolean() && d.at(key).get<bool>();
}

QString get_last_directory(const Preferences& p) {
    if (p.is_object() && p.contains("last_directory") && p.at("last_directory").is_string())
        return QString::fromStdString(p.at("last_directory").get<std::string>());
    return QString();
}

QString get_initial_dir() {
    const QString dir = get_last_directory(load_preferences());
    return dir.isEmpty() ? QDir::homePath() : dir;
}

}  // namespace korvane::prefs
