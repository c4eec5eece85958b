#pragma once
// The preferences file: a handful of settings kept between runs in one small
// JSON file. No cache: every load reads the file, every save reads it first
// and rewrites it whole. A damaged file gives the defaults; the first save
// over it keeps it aside first (see save_preferences). Failed writes are
// ignored. GUI thread only.

#include "resources/json_file.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <string>

namespace korvane::prefs {

using Preferences = nlohmann::ordered_json;  // an object, keys in DEFAULTS order

// The known keys with their defaults, in the order of the written file.
const Preferences& DEFAULTS();

// Settings folder and file, worked out by init_config_paths() from the
// environment (HOME, LOCALAPPDATA) and the build kind (packaged or not).
// init_config_paths() runs once at start-up; tests call it again after
// changing HOME.
void init_config_paths();
const std::string& CONFIG_DIR();
const std::string& CONFIG_FILE();
// The settings folder for a run kind: packaged on Windows, LOCALAPPDATA (the
// home folder when empty) joined with "Korvane"; packaged elsewhere,
// ~/.config/korvane; development run, ~/.config/tessary.
std::string config_dir_for(bool packaged, bool windows, const QString& home,
                           const QString& local_app_data);

// Every key of DEFAULTS with its current value (the file's over the
// defaults). Values are passed through as found, whatever their type.
Preferences load_preferences();

// Merges the given keys (only those of DEFAULTS) over the stored values and
// rewrites the file. Never throws. A settings path that is not a regular
// file (a FIFO or a device, directly or through a symbolic link) is left
// alone: the values are then not remembered. A regular file that is not a
// settings object (not JSON, not UTF-8, too large, too deep, NaN: perhaps a
// hand edit gone wrong) is first kept beside it as
// preferences.json.bad-<yyyyMMdd-HHmmss>, never over an earlier copy; when
// it cannot be kept it is left alone and the values are not remembered.
void save_preferences(const Preferences& updates);

// Where the last damaged preferences file was kept aside by a save, once:
// empty afterwards, and when none was. The window says it to the user.
std::optional<QString> take_kept_aside_notice();

// The file's text for a preferences object: two-space indent, keys in
// DEFAULTS order, non-ASCII as itself, 1.0 written as 1.0, no final newline.
std::string format_preferences(const Preferences& prefs);

// Typed readers for consumers: the stored value when it has the expected
// type and a sane value, else the key's default. Used so a hand-edited file
// with a wrong type never crashes a consumer.
std::string get_string(const Preferences& p, const std::string& key);
int get_int(const Preferences& p, const std::string& key, int min_value, int max_value);
// A whole number (an integer, or a float without a fractional part) brought
// into [min_value, max_value]: a value beyond either end gives that end, so
// an out-of-range setting keeps its meaning ("none", "all") instead of
// becoming the default. Anything else gives the key's default.
int get_clamped_int(const Preferences& p, const std::string& key, int min_value, int max_value);
double get_double(const Preferences& p, const std::string& key, double min_value,
                  double max_value);
bool get_bool(const Preferences& p, const std::string& key);
// last_directory when it is a non-empty string, else empty.
QString get_last_directory(const Preferences& p);

// Reads a whole file as one JSON value (json_file::read): empty when the
// file is not a regular file of a sane size, is not UTF-8 JSON, or nests
// deeper than MAX_JSON_DEPTH. Shared with the language files.
constexpr int MAX_JSON_DEPTH = json_file::MAX_DEPTH;
std::optional<Preferences> read_json_file(const QString& path);

// Starting folder of every file dialog: last_directory when set and not
// empty, else the user's home folder. Reads the file afresh.
QString get_initial_dir();

}  // namespace korvane::prefs
