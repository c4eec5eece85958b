/*
 * Supplies the screen texts for a language code. Two catalogues compiled into the program, French
 * and English, serve as the base for an optional JSON file named after the code in the language
 * folder, and get_translations() returns the combined result by value. tr() and tr_or() then look
 * up single keys in it and turn the UTF-8 text into a QString. The folder path is the only state
 * that can change. File contents are not cached, so a new file or folder counts from the next
 * get_translations() on, while catalogues already handed out stay as they were.
 */
#include "resources/translations.h"

#include "resources/preferences.h"

#include <QDir>

#ifndef KORVANE_LANG_DIR
// The build can define this as another string literal. The default is a relative path, so it is
// resolved against the current folder of the process: started in /opt/app, code "en" reads
// /opt/app/lang/en.json.
#define KORVANE_LANG_DIR "lang"
#endif

namespace korvane::i18n {

namespace {

// The single changeable copy of the folder path, shared by LANG_DIR() and
// set_lang_dir_for_testing(). Being a function static, it is set up on the first call, so it is
// ready even when another static object asks for it during start-up.
std::string& lang_dir_storage() {
    static std::string dir = KORVANE_LANG_DIR;
    return dir;
}

// A language code names a file in LANG_DIR; a code written by hand into the
// preferences must not reach outside that folder.
bool is_plain_code(const std::string& code) {
    // An empty code would pass the loop below untested and name the file ".json".
    if (code.empty())
        return false;
    for (const char c : code) {
        // ASCII ranges are spelled out, so the answer does not depend on the locale, and the bytes
        // of a non-ASCII letter fail. "pt-BR" and "zh_Hant" pass; "../fr" fails on its first dot,
        // and "fr.json" fails too because the caller adds the extension itself.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// Besides serving "fr", this is the last resort for a code that has neither a built-in catalogue
// nor a usable file. It does not fill gaps in other languages: a key present only here is missing
// from an English catalogue, and tr() would then show the bare key on screen. Add, rename or
// remove a key here and in english() together.
Catalogue french() {
    // %1, %2 and %3 are left in the texts for the caller to fill, so a rewording must keep them
    // with the same meaning: in picture_first_page, %1 is the file and %2 its page count.
    // cleaned_bookmarks_one has its number written in, while cleaned_bookmarks takes it as %1. The
    // save_cleaned texts have four forms because the French participle agrees in gender and
    // number. They open with " ;" so that they can follow another text: "1 zone censurée et
    // vérifiée" and " ; titre nettoyé." read as one sentence.
    return {
        {"title", "Korvane : Texte + Formes"},
        {"tab_merge", "📄 MODIFIER"},
        {"tab_edit", "🎨 ÉDITEUR STUDIO"},
        {"loading", "Chargement..."},
        {"save_changes", "Enregistrer les modifications ?"},
        {"unsaved_changes", "Ce document comporte des modifications non enregistrées."},
        {"settings", "Paramètres"},
        {"language", "Langue"},
        {"language_fr", "Français"},
        {"language_en", "English"},
        {"compress_on_save", "Compresser à la sauvegarde"},
        {"copyright", "© Korvane. Tous droits réservés."},
        {"copyright_by", "Par "},
        {"close", "Fermer"},
        {"open_pdf", "📂 Ouvrir PDF"},
        {"save", "💾 Enregistrer"},
        {"save_as", "💾 Enregistrer sous..."},
        {"target_page", "Page cible:"},
        {"add_section", "AJOUTER"},
        {"add_text", "➕ Texte"},
        {"add_censure", "⬛ CENSURE"},
        {"censure_select", "🚫 Censure par sélection"},
        {"censure_active", "🚫 Mode Actif"},
        {"shapes", "Formes"},
        {"rect", "⬜ Rectangle"},
        {"circle", "⚫ Cercle"},
        {"triangle", "🔺 Triangle"},
        {"line", "📏 Ligne"},
        {"add_image", "🖼 Image"},
        {"properties", "PROPRIÉTÉS"},
        {"color", "🎨 Couleur"},
        {"thickness", "Épaisseur:"},
        {"filled", "Rempli"},
        {"delete", "🗑️ Supprimer"},
        {"bring_front", "⬆ Premier plan"},
        {"send_back", "⬇ Arrière-plan"},
        {"page_numbers", "Numérotation des pages"},
        {"pos_bottom_left", "bas gauche"},
        {"pos_bottom_right", "bas droite"},
        {"pos_top_left", "haut gauche"},
        {"pos_top_right", "haut droite"},
        {"add_page_numbers", "Ajouter numéros"},
        {"add_pdf", "+ Ajouter PDF"},
        {"remove", "- Retirer"},
        {"clear_all", "Tout effacer"},
        {"merge", "FUSIONNER"},
        {"delete_pages", "Supprimer des pages"},
        {"delete_hint", "Ajoutez des PDF puis supprimez les pages inutiles avec ✕."},
        {"doc_from_editor", "Document éditeur"},
        {"error", "Erreur"},
        {"success", "Succès"},
        {"save_success", "Fichier sauvegardé !"},
        {"save_pictures_left_out", "Ces images sont introuvables et n'ont pas été enregistrées :"},
        {"save_censor_checked_one", "1 zone censurée et vérifiée"},
        {"save_censor_checked", "%1 zones censurées et vérifiées"},
        {"save_cleaned", " ; %1 nettoyés."},
        {"word_and", "et"},
        {"cleaned_title", "titre"},
        {"cleaned_metadata", "métadonnées"},
        {"cleaned_bookmarks_one", "1 signet"},
        {"cleaned_bookmarks", "%1 signets"},
        {"cleaned_labels_one", "1 étiquette de page"},
        {"cleaned_labels", "%1 étiquettes de page"},
        {"cleaned_annotations_one", "1 annotation"},
        {"cleaned_annotations", "%1 annotations"},
        {"cleaned_fields_one", "1 champ de formulaire"},
        {"cleaned_fields", "%1 champs de formulaire"},
        {"cleaned_files_one", "1 fichier joint"},
        {"cleaned_files", "%1 fichiers joints"},
        {"cleaned_structure_one", "1 élément de structure"},
        {"cleaned_structure", "%1 éléments de structure"},
        {"save_words_left",
         "Ces mots censurés se trouvent encore ailleurs dans le texte et ont été laissés dans les métadonnées : %1"},
        {"save_cleaned_one", " ; %1 nettoyé."},
        {"save_cleaned_one_f", " ; %1 nettoyée."},
        {"save_cleaned_f", " ; %1 nettoyées."},
        {"save_words_short",
         "Ces mots censurés ont moins de trois caractères et n'ont pas été retirés des métadonnées : %1"},
        {"error_cause_no_such_file",
         "Le fichier « %1 » est introuvable : il a peut-être été déplacé, renommé ou supprimé."},
        {"error_cause_permission",
         "Vous n'avez pas le droit d'accéder à « %1 ». Vérifiez ses droits, ou choisissez un autre dossier."},
        {"error_cause_read_only",
         "« %1 » se trouve sur un disque ou dans un dossier en lecture seule : enregistrez dans un autre dossier."},
        {"error_cause_disk_full",
         "Le disque où se trouve « %1 » est plein : libérez de la place ou enregistrez ailleurs."},
        {"error_cause_damaged_pdf", "« %1 » est endommagé ou n'est pas un PDF."},
        {"error_cause_damaged_pdf_unnamed", "Le document est endommagé ou n'est pas un PDF."},
        {"error_cause_password",
         "« %1 » est protégé par un mot de passe ; Korvane n'ouvre pas les PDF chiffrés."},
        {"error_cause_password_unnamed",
         "Le document est protégé par un mot de passe ; Korvane n'ouvre pas les PDF chiffrés."},
        {"error_file", "Fichier : %1"},
        {"error_details", "Détails"},
        {"replace_editor_document",
         "Les pages de l'onglet Modifier vont remplacer le document ouvert dans l'éditeur. Enregistrer les modifications d'abord ?"},
        {"open_refused", "Ces fichiers n'ont pas été ouverts :"},
        {"open_refused_not_found", "%1 : fichier introuvable"},
        {"open_refused_directory", "%1 : c'est un dossier, pas un fichier"},
        {"open_refused_not_pdf", "%1 : ce n'est pas un fichier PDF"},
        {"open_refused_unreadable", "%1 : lecture impossible (vérifiez les droits du fichier)"},
        {"picture_first_page", "« %1 » contient %2 pages : seule la première a été ajoutée."},
        {"recent_files", "Fichiers récents"},
        {"recent_files_empty", "Aucun fichier récent"},
        {"recent_file_missing", "« %1 » n'existe plus ; il a été retiré des fichiers récents."},
        {"cli_description", "Annoter, censurer et assembler des documents PDF."},
        {"cli_files",
         "PDF à ouvrir : un seul s'ouvre dans l'éditeur, plusieurs dans l'onglet Modifier."},
        {"cli_unknown_option", "korvane : option inconnue « %1 » (voir korvane --help)"},
        {"save_characters_replaced",
         "Aucune police installée ne peut dessiner ces caractères ; ils ont été remplacés par « ? » :"},
        {"save_other_names_one",
         "Ce fichier porte aussi un autre nom sur le disque (lien physique) : cet autre nom garde l'ancien contenu, sans les modifications ni la censure."},
        {"save_other_names",
         "Ce fichier porte aussi %1 autres noms sur le disque (liens physiques) : ils gardent l'ancien contenu, sans les modifications ni la censure."},
        {"interrupted_save_title", "Enregistrement interrompu"},
        {"interrupted_save_question",
         "L'enregistrement de « %1 » a été interrompu (%2) et le fichier est peut-être abîmé.\nSon contenu d'avant a été conservé dans « %3 ».\n\nRemettre ce contenu en place ?"},
        {"interrupted_save_kept", "Le contenu d'avant reste conservé dans « %1 »."},
        {"err_restore_failed", "Impossible de remettre le contenu en place."},
        {"merge_success", "Fusion réussie !"},
        {"page_numbers_added", "Numéros ajoutés."},
        {"choose_color", "Choisir une couleur"},
        {"err_pdf_open", "Impossible d'ouvrir le PDF."},
        {"ocr_progress", "Reconnaissance du texte… %1/%2"},
        {"ocr_unavailable", "Reconnaissance du texte indisponible : données de langue absentes"},
        {"ocr_failed", "Le texte de cette page n'a pas pu être reconnu ; les zones peuvent être tracées à la main."},
        {"err_pdf_corrupt", "Fichier PDF corrompu ou invalide."},
        {"err_save_failed", "Échec de l'enregistrement."},
        {"err_image_load", "Impossible de charger l'image."},
        {"err_merge_failed", "Échec de la fusion."},
        {"err_no_pages_merge", "Aucune page à fusionner."},
        {"shortcut_delete", "Supprimer"},
        {"shortcut_undo", "Annuler"},
        {"shortcut_redo", "Rétablir"},
        {"shortcut_save", "Enregistrer"},
        {"shortcut_open", "Ouvrir"},
        {"shortcut_copy", "Copier"},
        {"shortcut_paste", "Coller"},
        {"theme", "Thème"},
        {"theme_dark", "Sombre"},
        {"theme_light", "Clair"},
        {"page_num_position", "Position des numéros"},
        {"export", "Exporter"},
        {"export_images", "Exporter en images"},
        {"page", "Page"},
        {"export_done", "Export terminé."},
        {"all_files", "Tous les fichiers"},
        {"open_for_delete", "Ouvrir un PDF pour supprimer des pages"},
        {"keep_pages", "Pages à conserver"},
        {"delete_selected", "Supprimer la sélection"},
        {"pages_deleted", "Pages supprimées."},
        {"pages_deleted_title", "Suppression de pages"},
        {"restore", "Restaurer"},
        {"shortcuts", "Raccourcis clavier"},
        {"about", "À propos"},
        {"about_text", "Korvane, éditeur de documents PDF."},
        {"err_file_not_found", "Fichier introuvable."},
    };
}

// Has the same keys as french(), with the same markers in each text. The four save_cleaned forms
// are identical here since "cleaned" does not change with gender or number, yet all four are
// needed: a caller picks the key without knowing the language, and a missing one would come out as
// its own name. They start with ";" and no space, following English punctuation.
Catalogue english() {
    return {
        {"title", "Korvane : Text + Shapes"},
        {"tab_merge", "📄 MODIFY"},
        {"tab_edit", "🎨 EDITOR STUDIO"},
        {"loading", "Loading..."},
        {"save_changes", "Save changes?"},
        {"unsaved_changes", "This document has unsaved changes."},
        {"settings", "Settings"},
        {"language", "Language"},
        {"language_fr", "Français"},
        {"language_en", "English"},
        {"compress_on_save", "Compress on save"},
        {"copyright", "© Korvane. All rights reserved."},
        {"copyright_by", "By "},
        {"close", "Close"},
        {"open_pdf", "📂 Open PDF"},
        {"save", "💾 Save"},
        {"save_as", "💾 Save as..."},
        {"target_page", "Target page:"},
        {"add_section", "ADD"},
        {"add_text", "➕ Text"},
        {"add_censure", "⬛ CENSOR"},
        {"censure_select", "🚫 Censor by selection"},
        {"censure_active", "🚫 Mode Active"},
        {"shapes", "Shapes"},
        {"rect", "⬜ Rectangle"},
        {"circle", "⚫ Circle"},
        {"triangle", "🔺 Triangle"},
        {"line", "📏 Line"},
        {"add_image", "🖼 Image"},
        {"properties", "PROPERTIES"},
        {"color", "🎨 Color"},
        {"thickness", "Thickness:"},
        {"filled", "Filled"},
        {"delete", "🗑️ Delete"},
        {"bring_front", "⬆ Bring to front"},
        {"send_back", "⬇ Send to back"},
        {"page_numbers", "Page numbers"},
        {"pos_bottom_left", "bottom left"},
        {"pos_bottom_right", "bottom right"},
        {"pos_top_left", "top left"},
        {"pos_top_right", "top right"},
        {"add_page_numbers", "Add numbers"},
        {"add_pdf", "+ Add PDF"},
        {"remove", "- Remove"},
        {"clear_all", "Clear all"},
        {"merge", "MERGE"},
        {"delete_pages", "Delete pages"},
        {"delete_hint", "Add PDFs then remove unwanted pages with ✕."},
        {"doc_from_editor", "Document from editor"},
        {"error", "Error"},
        {"success", "Success"},
        {"save_success", "File saved!"},
        {"save_pictures_left_out", "These pictures could not be found and were not saved:"},
        {"save_censor_checked_one", "1 area censored and checked"},
        {"save_censor_checked", "%1 areas censored and checked"},
        {"save_cleaned", "; %1 cleaned."},
        {"word_and", "and"},
        {"cleaned_title", "title"},
        {"cleaned_metadata", "metadata"},
        {"cleaned_bookmarks_one", "1 bookmark"},
        {"cleaned_bookmarks", "%1 bookmarks"},
        {"cleaned_labels_one", "1 page label"},
        {"cleaned_labels", "%1 page labels"},
        {"cleaned_annotations_one", "1 annotation"},
        {"cleaned_annotations", "%1 annotations"},
        {"cleaned_fields_one", "1 form field"},
        {"cleaned_fields", "%1 form fields"},
        {"cleaned_files_one", "1 attached file"},
        {"cleaned_files", "%1 attached files"},
        {"cleaned_structure_one", "1 structure element"},
        {"cleaned_structure", "%1 structure elements"},
        {"save_words_left",
         "These censored words still appear elsewhere in the text and were left in the metadata: %1"},
        {"save_cleaned_one", "; %1 cleaned."},
        {"save_cleaned_one_f", "; %1 cleaned."},
        {"save_cleaned_f", "; %1 cleaned."},
        {"save_words_short",
         "These censored words are shorter than three characters and were not taken out of the metadata: %1"},
        {"error_cause_no_such_file",
         "The file \"%1\" cannot be found: it may have been moved, renamed or deleted."},
        {"error_cause_permission",
         "You are not allowed to access \"%1\". Check its permissions, or choose another folder."},
        {"error_cause_read_only",
         "\"%1\" is on a read-only disk or folder: save it in another folder."},
        {"error_cause_disk_full",
         "The disk holding \"%1\" is full: free some space or save elsewhere."},
        {"error_cause_damaged_pdf", "\"%1\" is damaged or is not a PDF."},
        {"error_cause_damaged_pdf_unnamed", "The document is damaged or is not a PDF."},
        {"error_cause_password",
         "\"%1\" is protected by a password; Korvane does not open encrypted PDFs."},
        {"error_cause_password_unnamed",
         "The document is protected by a password; Korvane does not open encrypted PDFs."},
        {"error_file", "File: %1"},
        {"error_details", "Details"},
        {"replace_editor_document",
         "The pages of the Modify tab will replace the document open in the editor. Save your changes first?"},
        {"open_refused", "These files were not opened:"},
        {"open_refused_not_found", "%1: file not found"},
        {"open_refused_directory", "%1: a folder, not a file"},
        {"open_refused_not_pdf", "%1: not a PDF file"},
        {"open_refused_unreadable", "%1: cannot be read (check the file's permissions)"},
        {"picture_first_page", "\"%1\" holds %2 pages: only the first was added."},
        {"recent_files", "Recent files"},
        {"recent_files_empty", "No recent files"},
        {"recent_file_missing", "\"%1\" no longer exists; it was removed from the recent files."},
        {"cli_description", "Annotate, censor and assemble PDF documents."},
        {"cli_files", "PDFs to open: one opens in the editor, several in the Modify tab."},
        {"cli_unknown_option", "korvane: unknown option '%1' (see korvane --help)"},
        {"save_characters_replaced", "No installed font can draw these characters; they were written as \"?\":"},
        {"save_other_names_one",
         "This file also has another name on disk (a hard link): that name keeps the old content, without the changes or the censoring."},
        {"save_other_names",
         "This file also has %1 other names on disk (hard links): they keep the old content, without the changes or the censoring."},
        {"interrupted_save_title", "Interrupted save"},
        {"interrupted_save_question",
         "Saving \u201c%1\u201d was interrupted (%2) and the file may be damaged.\nIts previous content was kept in \u201c%3\u201d.\n\nPut that content back?"},
        {"interrupted_save_kept", "The previous content stays in \u201c%1\u201d."},
        {"err_restore_failed", "Could not put the content back."},
        {"merge_success", "Merge successful!"},
        {"page_numbers_added", "Page numbers added."},
        {"choose_color", "Choose a color"},
        {"err_pdf_open", "Unable to open PDF."},
        {"ocr_progress", "Recognising text… %1/%2"},
        {"ocr_unavailable", "Text recognition unavailable: language data missing"},
        {"ocr_failed", "The text of this page could not be recognised; areas can still be drawn by hand."},
        {"err_pdf_corrupt", "Corrupt or invalid PDF file."},
        {"err_save_failed", "Save failed."},
        {"err_image_load", "Unable to load image."},
        {"err_merge_failed", "Merge failed."},
        {"err_no_pages_merge", "No pages to merge."},
        {"shortcut_delete", "Delete"},
        {"shortcut_undo", "Undo"},
        {"shortcut_redo", "Redo"},
        {"shortcut_save", "Save"},
        {"shortcut_open", "Open"},
        {"shortcut_copy", "Copy"},
        {"shortcut_paste", "Paste"},
        {"theme", "Theme"},
        {"theme_dark", "Dark"},
        {"theme_light", "Light"},
        {"page_num_position", "Number position"},
        {"export", "Export"},
        {"export_images", "Export as images"},
        {"page", "Page"},
        {"export_done", "Export complete."},
        {"all_files", "All files"},
        {"open_for_delete", "Open a PDF to delete pages"},
        {"keep_pages", "Pages to keep"},
        {"delete_selected", "Delete selected"},
        {"pages_deleted", "Pages deleted."},
        {"pages_deleted_title", "Delete pages"},
        {"restore", "Restore"},
        {"shortcuts", "Keyboard shortcuts"},
        {"about", "About"},
        {"about_text", "Korvane, a PDF document editor."},
        {"err_file_not_found", "File not found."},
    };
}

}  // namespace

// Both catalogues are built once, on the first call, and stay unchanged until the program ends, so
// references and iterators into the map remain valid. The "fr" entry must stay: get_translations()
// fetches it with at(), which throws when the key is absent. Adding a language here gives it a
// base that its file can then override in part.
const std::map<std::string, Catalogue>& TRANSLATIONS() {
    static const std::map<std::string, Catalogue> translations{
        {"fr", french()},
        {"en", english()},
    };
    return translations;
}

// Gives a reference to the live path, not a copy: one kept across a call to
// set_lang_dir_for_testing() shows the new folder.
const std::string& LANG_DIR() { return lang_dir_storage(); }

// Takes effect at the next get_translations(), as the path is read on each call. The former folder
// is not remembered, so a test that needs it back must copy LANG_DIR() first.
void set_lang_dir_for_testing(const std::string& dir) { lang_dir_storage() = dir; }

// Chooses between three results. With a usable file, its texts go over the built-in catalogue of
// that code, or over an empty one if there is none. Without a usable file, the built-in catalogue
// is returned as it is. With neither, French is returned. So "en" with a file holding only "close"
// changes that one text, "de" with the same file gives a catalogue of one entry, and "de" without
// a file gives French.
Catalogue get_translations(const std::string& code) {
    const auto& builtin = TRANSLATIONS();
    // The match is exact, including case: "EN" does not find "en", and without a usable file of
    // its own it ends up as French.
    const auto own = builtin.find(code);

    std::optional<prefs::Preferences> file;
    // The check has to come before the path is built. A refused code leaves file empty and goes on
    // like a code whose file is absent, so "../x" ends in French without the disk being touched.
    if (is_plain_code(code))
        file = prefs::read_json_file(QDir(QString::fromStdString(LANG_DIR()))
                                         .filePath(QString::fromStdString(code + ".json")));
    // The order matters: the optional is tested before it is dereferenced. An empty object counts
    // as no file; otherwise a "de.json" holding {} would produce an empty catalogue, and every
    // tr() on it would show key names instead of French.
    if (!file || !file->is_object() || file->empty())
        return own != builtin.end() ? own->second : builtin.at("fr");

    // A copy, so the shared built-in catalogue is never altered by a file. For a code without a
    // built-in one it starts empty and is not topped up from French: keys the file leaves out stay
    // missing, and tr() shows them as their names.
    Catalogue catalogue = own != builtin.end() ? own->second : Catalogue();
    // A skipped value leaves the built-in text in place: {"close": 5} in fr.json still gives
    // "Fermer". Keys the program does not know are stored as well and do no more than sit in the
    // catalogue. The type test also matters because get<std::string>() throws on any other type.
    for (const auto& [key, value] : file->items()) {
        // Only texts: a number or a list where a text belongs would reach
        // the screens as something they cannot show.
        if (value.is_string())
            catalogue[key] = value.get<std::string>();
    }
    return catalogue;
}

// The fallback is used only when the key is absent; a text that is present but empty is returned
// as it is. Use this rather than tr() where a key name must not reach the screen. Markers such as
// %1 come back unfilled.
QString tr_or(const Catalogue& cat, const std::string& key, const QString& fallback) {
    const auto it = cat.find(key);
    return it != cat.end() ? QString::fromStdString(it->second) : fallback;
}

// A missing key comes back as its own name, so the gap is visible on screen and the result is not
// blank: tr(cat, "save_as") gives "save_as" when the catalogue lacks it. A caller can't tell this
// from a real text; tr_or() with a fallback of its own can.
QString tr(const Catalogue& cat, const std::string& key) {
    return tr_or(cat, key, QString::fromStdString(key));
}

}  // namespace korvane::i18n
