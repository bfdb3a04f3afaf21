#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace krel
{

// The files of a project on disk as one set: the document (".ovd") and its
// two side files (".uuc", ".io") that one save writes. Each carries the same
// mark of that save, so that the next start can finish a save a crash cut
// short (or see that nothing is missing), tell the autosaves from copies the
// operator made, and keep a file it must not lose aside.

// Why a save runs: the program's own saves (quit, restart, relayed saves)
// never replace a file the load found unfit; the operator's do, except a
// file of a newer version, which only a new name may take.
enum class save_kind
{
    automatic,
    on_purpose,
    autosave
};

// The extension from the last "." of the file name, dot included (empty
// without one), and the path up to it.
std::string extension_of(const std::string& path);
std::string base_of(const std::string& path);

// A new mark: "<UTC time>-<random> <kind>", the kind "save" or "autosave".
std::string make_save_set(save_kind kind);
// "<save_set>\n" + mark + "\n</save_set>\n": an element the documents'
// readers skip.
std::string save_set_element(const std::string& set);
// The mark a file carries (searched in its head and its tail); empty
// without one.
std::string read_save_set(const std::string& path);
bool is_autosave_set(const std::string& set);
// The text without the mark its save appended (the io modules' text as it
// was before the save).
std::string without_save_set(const std::string& text);

// Empty when the text is a whole project document: the magic line first and
// "</data>" and the magic last; else the reason it is not.
std::string whole_project_error(const std::string& text);

// Before a load: a document missing after a save cut short by a crash is put
// back from the complete temporary file, or else from the newest backup of
// the save that is a whole document; side files whose replacement the crash
// cut short are put in place from temporaries of the document's own set.
// Each repair is logged as a WARNING. Only text documents (".ovd") are saved
// here, so only those are looked at.
void recover_interrupted_save(const std::string& path);

// Of the autosave sets named `stem` + "_YYYYMMDD_HHMMSS" in the folder, only
// the newest `keep` stay; dated copies the operator made are not touched.
void prune_autosaves(const std::string& folder, const std::string& stem, size_t keep);
// The name of a dated set without its "_YYYYMMDD_HHMMSS" (none when the
// name is not one; the stem may be empty).
std::optional<std::string> dated_set_stem(const std::string& name);

// A copy of a project file and of its side files beside it, named
// base + "." + reason + "-" + YYYYMMDD-HHMMSS + extension; a copy of the
// same bytes made earlier is reused. The kept document's path, or empty
// when it could not be copied.
std::string keep_project_aside(const std::string& path, const std::string& reason);

// Whether a document's `<version>` text ("Velkran 11.5.13437") names a
// later version than `own_version`; false when either has no number.
bool is_newer_version(const std::string& file_version, const std::string& own_version);

} // namespace krel
