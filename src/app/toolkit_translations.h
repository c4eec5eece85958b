#pragma once
// Qt's own texts (the buttons of message boxes, the file dialogs, the colour
// chooser) in the interface language, from the toolkit's installed
// translation files. GUI thread only.

#include <QString>

#include <memory>
#include <string>

class QTranslator;

namespace korvane {

class ToolkitTranslations {
public:
    ToolkitTranslations();
    // Takes the installed translation off the application again.
    ~ToolkitTranslations();
    ToolkitTranslations(const ToolkitTranslations&) = delete;
    ToolkitTranslations& operator=(const ToolkitTranslations&) = delete;

    // Installs the toolkit's translation for a language code, replacing the
    // one installed before. English, and a code the toolkit has no file for,
    // leave its built-in English texts. Returns whether a file was installed.
    bool use_language(const std::string& lang);

    // Where the toolkit's translation files are looked up.
    static QString folder();

private:
    std::unique_ptr<QTranslator> translator_;
};

}  // namespace korvane
