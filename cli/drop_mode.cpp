// Songs and folders dropped on the program, as people who never open a console use it.
#include "drop_mode.h"

#include <algorithm>
#include <thread>

#include "code_pages.h"
#include "collection.h"
#include "messages.h"

namespace meldrix::cli {

namespace {

constexpr const char* HOW_TO_USE =
    "MELDRIX turns karaoke songs (.zuno files) into MIDI files.\n"
    "\n"
    "Drop songs, or folders of songs, on MELDRIX.exe (or on a shortcut to it):\n"
    "  - each song's MIDI file is made beside it (song.zuno gives song.mid);\n"
    "  - a folder's songs, in all its folders, go to a new folder beside it, named like it\n"
    "    with \" (MIDI)\" added.\n"
    "Options for dropped songs go in MELDRIX.ini beside MELDRIX.exe, one a line:\n"
    "  kar = yes          .kar files, for karaoke players\n"
    "  lrc = yes          .lrc files of the timed words (words: each syllable timed)\n"
    "  encoding = auto    the words' code page: auto, cp1251, shift_jis, ...\n"
    "  utf8 = yes         with encoding: the words written as UTF-8\n"
    "From a console: MELDRIX song.zuno song.mid (MELDRIX --help tells more).\n";
// Printed last on both paths of runDropped, right before the flush and the wait for a key.
constexpr const char* PRESS_A_KEY = "\nPress any key to close this window.\n";

// A name or value as the window shows it: made printable, in quotes.
std::string quoted(const std::string& text) { return "\"" + printableName(text) + "\""; }

// Strips spaces, tabs and carriage returns at both ends, so a file saved with CRLF line endings
// leaves no '\r' on a value.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string lowered(std::string_view text) {
    std::string lower(text);
    // Lowers ASCII letters only, by setting bit 0x20 ('K', 0x4B, becomes 'k', 0x6B); every other
    // byte, UTF-8 bytes included, is kept, and no locale is consulted.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; });
    return lower;
}

// "yes" or "no" (also true/false, on/off, 1/0); nothing for anything else.
std::optional<bool> yesOrNo(std::string_view value) {
    const std::string word = lowered(value);
    if (word == "yes" || word == "true" || word == "on" || word == "1") return true;
    if (word == "no" || word == "false" || word == "off" || word == "0") return false;
    return std::nullopt;
}

// Where the dropped files' outputs went, and whether anything failed: the window's last lines.
std::string lastLines(std::size_t songs, const std::vector<std::string>& folders, const SongPlan& plan, bool failed) {
    std::string text = "\n";
    // Only the Karaoke lyric style is reported as .kar files; any other style as .mid.
    const std::string kind = plan.lyrics == LyricStyle::Karaoke ? ".kar" : ".mid";
    if (songs == 1) text += "The " + kind + " file of the song dropped is beside it.\n";
    if (songs > 1) text += "The " + kind + " files of the songs dropped are beside them.\n";
    for (const std::string& folder : folders) {
        text += "The songs of " + quoted(folder) + " are in " + quoted(outputFolderFor(folder, plan)) + ".\n";
    }
    text += failed ? "Some songs could not be converted: see above.\n" : "Every song was converted.\n";
    return text;
}

}  // namespace

DropOptions readDropOptions(std::string_view text) {
    DropOptions options;
    std::size_t number = 0;
    // One line a pass; number counts blank and comment lines too, so a problem names the line as
    // an editor shows it, and a name given twice keeps the value of its last accepted line.
    while (!text.empty()) {
        // With no newline left, find gives npos and the min turns it into the text's end, so a
        // last line without a newline is still read whole; two lines below, the min keeps end + 1
        // from passing the size.
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        ++number;
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        const std::string where = "MELDRIX.ini, line " + std::to_string(number) + ": ";
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            options.problems.push_back(where + "not \"name = value\"");
            continue;
        }
        const std::string name = lowered(trimmed(line.substr(0, equals)));
        const std::string_view value = trimmed(line.substr(equals + 1));
        const std::optional<bool> yes = yesOrNo(value);
        // Each branch needs a value it accepts; a known name with any other value falls through to
        // the "is no value for" problem below.
        if (name == "kar" && yes) {
            options.plan.lyrics = *yes ? LyricStyle::Karaoke : LyricStyle::CharacterLyrics;
        } else if (name == "lrc" && (yes || lowered(value) == "words")) {
            // "words" leaves yes empty, giving lrc true and lrcWordTimes true; "yes" gives true
            // and false; "no" gives false for both.
            options.plan.lrc = !yes || *yes;
            options.plan.lrcWordTimes = !yes;
        } else if (name == "utf8" && yes) {
            options.plan.utf8 = *yes;
        } else if (name == "encoding" && (asksForGuess(value) || codePageNamed(value))) {
            // "auto" turns guessing on and clears any page an earlier encoding line chose; a page
            // name sets the page and turns guessing off.
            options.plan.guessCodePage = asksForGuess(value);
            options.plan.codePage = options.plan.guessCodePage ? std::nullopt : codePageNamed(value);
        } else if (name == "ultrastar" && yes) {
            options.plan.ultrastar = *yes;
        } else if (name == "audio" || name == "soundfont") {
            // MELDRIX.exe, the one build that runs on dropped songs, renders no audio.
            options.problems.push_back(where + quoted(name) + " is not in this build");
        } else if (name == "kar" || name == "lrc" || name == "utf8" || name == "encoding" || name == "ultrastar") {
            options.problems.push_back(where + quoted(std::string(value)) + " is no value for " + name);
        } else {
            options.problems.push_back(where + "unknown option " + quoted(name));
        }
    }
    // Checked only after every line is read, so the utf8 and encoding lines may come in either
    // order; utf8 with neither a page nor auto is turned off and told.
    if (options.plan.utf8 && !options.plan.codePage && !options.plan.guessCodePage) {
        options.problems.push_back("MELDRIX.ini: utf8 needs encoding; the words keep their bytes");
        options.plan.utf8 = false;
    }
    return options;
}

std::string outputFolderFor(const std::string& folder, const SongPlan& plan) {
    const std::string suffix = plan.lyrics == LyricStyle::Karaoke ? " (KAR)" : " (MIDI)";
    std::string name = folder;
    // "Songs\" is the folder "Songs"; a drive's root ("C:\") has no name to add to.
    while (name.size() > 1 && fileNameOf(name).empty()) name.pop_back();
    // When trimming leaves no name, the output folder goes inside the dropped folder itself, as
    // "Songs (MIDI)" or "Songs (KAR)".
    if (fileNameOf(name).empty()) return joinPath(folder, "Songs" + suffix);
    return name + suffix;
}

int runDropped(const std::vector<std::string>& names, const System& system, ProgramWindow& window, Console& console) {
    if (names.empty()) {
        console.print(HOW_TO_USE);
        console.print(PRESS_A_KEY);
        console.flush();  // all of it shown before the wait
        window.waitForKey();
        return EXIT_DONE;
    }
    DropOptions options;
    // Without an options file the default SongPlan is used; problems found in the file are printed
    // before any song, and the run goes on.
    if (const std::optional<std::string> text = window.optionsFile()) options = readDropOptions(*text);
    for (const std::string& problem : options.problems) console.print(problem + "\n");

    std::vector<std::string> songs;
    std::vector<std::string> folders;
    for (const std::string& name : names) {
        (system.files.pathKind(fullPath(name)) == PathKind::Folder ? folders : songs).push_back(name);
    }
    // hardware_concurrency may give 0; the max keeps at least one job.
    const unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    int status = EXIT_DONE;
    if (!songs.empty()) {
        console.print(songs.size() == 1 ? "The song dropped:\n" : "The songs dropped:\n");
        // An empty output folder makes each song convert beside itself; the max keeps the highest
        // status any run returned, so a later success never lowers it.
        status = std::max(status, convertCollection({"", songs, options.plan, jobs}, system, console));
    }
    for (const std::string& folder : folders) {
        // A blank line parts each section from the one before; the first folder goes without one
        // only when no loose songs came before it.
        console.print((songs.empty() && folder == folders.front() ? "" : "\n") + ("The folder " + quoted(folder) + ":\n"));
        status = std::max(status, convertCollection({outputFolderFor(folder, options.plan), {folder}, options.plan, jobs}, system, console));
    }
    console.print(lastLines(songs.size(), folders, options.plan, status != EXIT_DONE));
    console.print(PRESS_A_KEY);
    // Flushed first, so the whole report is on screen during the wait.
    console.flush();
    window.waitForKey();
    return status;
}

}  // namespace meldrix::cli
