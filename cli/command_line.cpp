// The command line read in one place, and the run it asks for.
#include "command_line.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string_view>
#include <thread>

#include "code_pages.h"
#include "collection.h"
#include "console.h"
#include "drop_mode.h"
#include "messages.h"
#include "song_conversion.h"

namespace meldrix::cli {

namespace {

// Printed first by runNamed, and before dropped songs are converted; the version banner is all
// that --version shows.
const std::string BANNER = std::string("ZUNO (TARVIK Karaoke File Format) to MIDI Converter, version ") + VERSION + "\n\n";
// Shown alone when no option and fewer than two names are given, rather than the whole help.
constexpr const char* USAGE = "Usage: MELDRIX inputfilename outputfilename\n";
constexpr const char* HELP =
    "Usage: MELDRIX inputfilename outputfilename\n"
    "       MELDRIX [--kar] [--lrc] [--ultrastar] [--encoding NAME|auto [--utf8]] inputfilename outputfilename\n"
    "       MELDRIX [--kar] [--lrc] [--ultrastar] [--encoding NAME|auto [--utf8]] [-j N] --out-dir DIR PATH...\n"
    "\n"
    "Options:\n"
    "  --kar          write a .kar file: the lyrics as karaoke players show them, line by line\n"
    "  --out-dir DIR  convert every song PATH names into DIR: a file, or a folder searched for\n"
    "                 .zuno files, its folders mirrored under DIR (.mid files, .kar with --kar)\n"
    "  --encoding NAME  the code page of the songs' words (cp1251, shift_jis, tis-620, utf-8, ...):\n"
    "                 a character of several bytes stays whole, a .kar title is written in it;\n"
    "                 auto guesses it for each song from the song's words, and says what it guessed\n"
    "  --utf8         with --encoding: write the words as UTF-8 rather than the song's own bytes\n"
    "  --lrc          an .lrc file of the timed words beside each MIDI file (UTF-8; without\n"
    "                 --encoding, the words read in the code page guessed for them)\n"
    "  --lrc-words    the same, each syllable after its own time (for karaoke players)\n"
    "  --ultrastar    an UltraStar song for singing games beside each MIDI file: a folder NAME with\n"
    "                 NAME.txt (the words on the melody's notes), NAME.ogg and an instrumental\n"
    "  --audio FORMAT the song as audio beside each MIDI file: ogg, flac, wav or mp3\n"
    "  --soundfont FILE  the General MIDI soundfont the audio is played with\n"
    "                 (default: /usr/share/sounds/sf2/TimGM6mb.sf2)\n"
    "  -j N           with --out-dir or several songs: convert N at a time (default: one per processor)\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n";

// What the command line asks for.
struct Request {
    bool help = false;
    bool version = false;
    // Set by any argument taken as an option, "--" included; with it, fewer than two names is an
    // error found in parse rather than the short usage.
    bool anyOption = false;
    std::optional<std::string> outputFolder;
    SongPlan plan;      // what is made of each song
    std::optional<std::string> soundfont;
    // Left at 0 when -j is not given, so runNamed can tell a -j given without --out-dir from the
    // default count of processors.
    unsigned jobs = 0;  // 0: one per processor
    std::vector<std::string> names;
    std::string error;  // what is wrong with it, if anything
};

// At most four digits, so std::stoul cannot overflow and a value lies in 1..9999; signs, spaces
// and "0" are refused, while "0012" gives 12.
std::optional<unsigned> positiveNumber(const std::string& text) {
    if (text.empty() || text.size() > 4 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const unsigned value = static_cast<unsigned>(std::stoul(text));
    if (value == 0) return std::nullopt;
    return value;
}

// Options go anywhere, before or after the names ("--" ends them). The original command line,
// two names and no option, ignores any name after the second.
Request parse(const std::vector<std::string>& arguments) {
    Request request;
    bool optionsEnded = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        const bool hasValue = index + 1 < arguments.size();
        // After "--", and for empty arguments or "-" alone, the argument is a name even if it
        // starts with '-'.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            request.names.push_back(argument);
            continue;
        }
        request.anyOption = true;
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            request.help = true;
        } else if (argument == "--version") {
            request.version = true;
        } else if (argument == "--kar") {
            request.plan.lyrics = LyricStyle::Karaoke;
        } else if (argument == "--out-dir" && hasValue) {
            request.outputFolder = arguments[++index];
        } else if (argument == "--encoding" && hasValue) {
            // A later --encoding replaces an earlier one, because both the guess flag and the code
            // page are set every time: "auto" clears the code page, and a named page clears the
            // guess.
            request.plan.guessCodePage = asksForGuess(arguments[++index]);
            request.plan.codePage = request.plan.guessCodePage ? std::nullopt : codePageNamed(arguments[index]);
            if (!request.plan.codePage && !request.plan.guessCodePage) {
                request.error = "Unknown encoding " + printableName(arguments[index]) + " (known: auto, " + knownCodePageNames() + ")";
                return request;
            }
        } else if (argument == "--utf8") {
            request.plan.utf8 = true;
        } else if (argument == "--lrc" || argument == "--lrc-words") {
            request.plan.lrc = true;
            // Once --lrc-words has been given, a later --lrc leaves the word times on.
            request.plan.lrcWordTimes = request.plan.lrcWordTimes || argument == "--lrc-words";
        } else if (argument == "--ultrastar") {
            request.plan.ultrastar = true;
        } else if (argument == "--audio" && hasValue) {
            request.plan.audio = audioFormatNamed(arguments[++index]);
            if (!request.plan.audio) {
                request.error = "Unknown audio format " + printableName(arguments[index]) + " (known: ogg, flac, wav, mp3)";
                return request;
            }
        } else if (argument == "--soundfont" && hasValue) {
            request.soundfont = arguments[++index];
        } else if (argument == "-j" && hasValue) {
            const std::optional<unsigned> jobs = positiveNumber(arguments[++index]);
            if (!jobs) {
                request.error = "-j needs a number of songs from 1 to 9999";
                return request;
            }
            request.jobs = *jobs;
        } else {
            // Reached both by unknown options and by the valued options that come last on the
            // line, which are told apart here.
            request.error = (argument == "--out-dir" || argument == "-j" || argument == "--encoding" || argument == "--audio" ||
                             argument == "--soundfont")
                                ? argument + " needs a value"
                                                                           : "Unknown option " + printableName(argument);
            return request;
        }
    }
    // Help and version skip the checks below; an error met while reading the options has already
    // returned.
    if (request.help || request.version) return request;
    // The checks run in this order and only the first failing one is reported.
    if (request.plan.utf8 && !request.plan.codePage && !request.plan.guessCodePage) {
        request.error = "--utf8 needs --encoding";
    } else if ((request.plan.audio || request.soundfont) && !audioInThisBuild()) {
        request.error = std::string(request.plan.audio ? "--audio" : "--soundfont") + ": this build of MELDRIX makes no audio";
    } else if (request.outputFolder) {
        if (request.names.empty()) request.error = "--out-dir needs at least one song or folder";
    } else if (request.anyOption && request.names.size() < 2) {
        request.error = "Two file names are needed";
    }
    return request;
}

// A song file: a file, not a folder, named .zuno. Never replaced by an output.
bool isSongFile(const std::string& name, const System& system) {
    // The extension is tested first, so the file system is asked only about names ending in .zuno.
    return hasSongExtension(fileNameOf(name)) && system.files.pathKind(fullPath(name)) == PathKind::File;
}

bool allSongFiles(const std::vector<std::string>& names, const System& system) {
    return std::all_of(names.begin(), names.end(), [&](const std::string& name) { return isSongFile(name, system); });
}

int convertOne(const Request& request, const SongPlan& plan, const System& system, Console& console) {
    // The second name serves both as the output path and as the name shown for it.
    const SongTask task{request.names[0], request.names[1], request.names[1], plan, std::nullopt};
    // The MIDI file goes to standard output: the text must not go into it.
    if (const std::optional<OutputTarget> target = system.files.checkOutput(task.output, task.song);
        target && target->isStandardOutput) {
        console.useStream(ConsoleStream::Error);
    }
    Transcript transcript(console);
    OutputRegistry outputs;
    const SongResult result = convertSongFile(task, system, transcript, outputs);
    // The run's last line comes from the result and the task, and the same result gives the exit
    // status.
    console.print(singleRunEnding(result, task));
    return exitStatusOf(result);
}

// A command line typed in a console or a script: every behaviour the design gives it.
int runNamed(const std::vector<std::string>& arguments, const System& system);

}  // namespace

int runCommandLine(const std::vector<std::string>& arguments, const System& system) {
    // A run with no window of its own: runCommandLine then goes straight to runNamed, with no
    // banner for dropped songs and no waiting for a key.
    class NoWindow final : public ProgramWindow {
    public:
        bool ownsConsole() override { return false; }
        void waitForKey() override {}
        std::optional<std::string> optionsFile() override { return std::nullopt; }
    } none;
    return runCommandLine(arguments, system, none);
}

int runCommandLine(const std::vector<std::string>& arguments, const System& system, ProgramWindow& window) {
    if (!window.ownsConsole()) return runNamed(arguments, system);
    // Started by Explorer: songs and folders dropped on the program, or nothing (a double-click).
    // A shortcut that gives options runs as a console would, and the window waits all the same.
    Console console(system.console);
    // Any argument starting with '-', "-" alone included, makes the run a typed command line
    // instead of dropped songs.
    const bool options = std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) { return a.starts_with('-'); });
    if (!options) {
        console.print(BANNER);
        return runDropped(arguments, system, window, console);
    }
    const int status = runNamed(arguments, system);
    // The window waits for a key so that the report stays readable before the console closes.
    console.print("\nPress any key to close this window.\n");
    console.flush();
    window.waitForKey();
    return status;
}

namespace {

int runNamed(const std::vector<std::string>& arguments, const System& system) {
    Console console(system.console);
    console.print(BANNER);
    const Request request = parse(arguments);
    if (!request.error.empty()) {
        console.print(request.error + "\n" + HELP);
        return EXIT_WRONG_COMMAND_LINE;
    }
    if (request.help) {
        console.print(HELP);
        return EXIT_DONE;
    }
    // The banner printed above already holds the version.
    if (request.version) return EXIT_DONE;
    if (!request.outputFolder && request.names.size() < 2) {
        console.print(USAGE);
        return EXIT_WRONG_COMMAND_LINE;
    }
    // std::thread::hardware_concurrency may return 0 when the count is unknown; at least one job
    // is then used.
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const unsigned jobs = request.jobs != 0 ? request.jobs : processors;
    SongPlan plan = request.plan;
    // The soundfont is loaded before any song is converted: one that cannot be used stops the run
    // with nothing written.
    if ((plan.audio || plan.ultrastar) && audioInThisBuild()) {
        const std::string soundfont = request.soundfont.value_or(std::string(DEFAULT_SOUNDFONT));
        std::string whyNot;
        // No more synthesizers are loaded than songs converted at a time, and never more than
        // MAX_SYNTHESIZERS.
        plan.synthesizers = Synthesizers::load(soundfont, std::min(jobs, MAX_SYNTHESIZERS), whyNot);
        if (!plan.synthesizers) {
            console.print("Cannot use the soundfont " + printableName(soundfont) + ": " + whyNot + "\n");
            return EXIT_WRONG_COMMAND_LINE;
        }
    }
    try {
        // Several songs named (a shell's *.zuno): each converted beside itself, never one over another.
        const bool songsOnly = !request.outputFolder && allSongFiles(request.names, system);
        if (!request.outputFolder && !songsOnly) {
            // Here the second name is an output file: -j is refused because it only goes with
            // several songs, and more than two names are refused when options were given; with no
            // options, names after the second are ignored.
            if (request.jobs != 0 || (request.anyOption && request.names.size() > 2)) {
                console.print((request.jobs != 0 ? "-j goes with --out-dir" : "Two file names are needed") + std::string("\n") + HELP);
                return EXIT_WRONG_COMMAND_LINE;
            }
            // At least two names are known to be present, because runNamed returned with the usage
            // earlier otherwise.
            if (isSongFile(request.names[1], system)) {
                console.print("Cannot open output file " + printableName(request.names[1]) + ": a song file is never replaced\n");
                return EXIT_NOT_CONVERTED;
            }
            return convertOne(request, plan, system, console);
        }
        // An empty output folder makes convertCollection put each song's output beside the song.
        return convertCollection({request.outputFolder.value_or(""), request.names, plan, jobs}, system, console);
    } catch (const std::bad_alloc&) {
        // Everything the run held has been released on the way out; no output was touched.
        console.print("Out of memory\n");
        // A failed allocation anywhere in the conversion ends the run with the "not converted"
        // status.
        return EXIT_NOT_CONVERTED;
    }
}

}  // namespace

}  // namespace meldrix::cli
