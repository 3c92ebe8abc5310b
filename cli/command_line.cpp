#include "command_line.h"

#include <algorithm>
#include <new>
#include <optional>
#include <thread>

#include "collection.h"
#include "console.h"
#include "output_file.h"
#include "transcript.h"

namespace meldrix::cli {

namespace {

constexpr const char* BANNER = "ZUNO (TARVIK Karaoke File Format) to MIDI Converter, version 1.0.0\n\n";
constexpr const char* USAGE = "Usage: MELDRIX inputfilename outputfilename\n";
constexpr const char* HELP =
    "Usage: MELDRIX inputfilename outputfilename\n"
    "       MELDRIX [--kar] inputfilename outputfilename\n"
    "       MELDRIX [--kar] [-j N] --out-dir DIR PATH...\n"
    "\n"
    "Options:\n"
    "  --kar          write a .kar file: the lyrics as karaoke players show them, line by line\n"
    "  --out-dir DIR  convert every song PATH names into DIR: a file, or a folder searched for\n"
    "                 .zuno files, its folders mirrored under DIR (.mid files, .kar with --kar)\n"
    "  -j N           with --out-dir: convert N songs at a time (default: one per processor)\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n";

// A command line whose first argument starts with "-".
struct Request {
    bool help = false;
    bool version = false;
    bool karaoke = false;
    std::optional<std::string> outputFolder;
    unsigned jobs = 0;  // 0: one per processor
    std::vector<std::string> paths;
    std::string error;  // what is wrong with it, if anything
};

std::optional<unsigned> positiveNumber(const std::string& text) {
    if (text.empty() || text.size() > 4 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const unsigned value = static_cast<unsigned>(std::stoul(text));
    if (value == 0) return std::nullopt;
    return value;
}

Request parseOptions(const std::vector<std::string>& arguments) {
    Request request;
    bool optionsEnded = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        const bool hasValue = index + 1 < arguments.size();
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            request.paths.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            request.help = true;
        } else if (argument == "--version") {
            request.version = true;
        } else if (argument == "--kar") {
            request.karaoke = true;
        } else if (argument == "--out-dir" && hasValue) {
            request.outputFolder = arguments[++index];
        } else if (argument == "-j" && hasValue) {
            const std::optional<unsigned> jobs = positiveNumber(arguments[++index]);
            if (!jobs) {
                request.error = "-j needs a number of songs from 1 to 9999";
                return request;
            }
            request.jobs = *jobs;
        } else {
            request.error = (argument == "--out-dir" || argument == "-j") ? argument + " needs a value"
                                                                           : "Unknown option " + argument;
            return request;
        }
    }
    if (!request.help && !request.version) {
        if (request.outputFolder && request.paths.empty()) request.error = "--out-dir needs at least one song or folder";
        if (!request.outputFolder && request.paths.size() != 2) request.error = "Two file names are needed";
        if (!request.outputFolder && request.jobs != 0) request.error = "-j goes with --out-dir";
    }
    return request;
}

// A file name less its folders and extension: the title of a .kar file.
std::string titleOf(const std::string& path) {
    std::string name(fileNameOf(path));
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.resize(dot);
    return name;
}

int convert(const std::string& inputPath, const std::string& outputPath, const Options& options, System& system,
            Console& console) {
    const std::unique_ptr<SongReader> song = system.openSong(inputPath);
    if (!song) {
        console.printf("Cannot open input file %s\n", printableName(inputPath).c_str());
        return EXIT_STOPPED;
    }
    const std::optional<OutputTarget> target = system.checkOutput(outputPath, inputPath);
    if (!target) {
        console.printf("Cannot open output file %s\n", printableName(outputPath).c_str());
        return EXIT_STOPPED;
    }
    // The MIDI file goes to standard output: the text must not go into it.
    if (target->isStandardOutput) console.useStream(ConsoleStream::Error);

    OutputFile output(system, *target);
    Transcript transcript(console);
    const Outcome outcome = convertSong(*song, output, transcript, options);
    if (outcome == Outcome::Stopped) return EXIT_STOPPED;

    console.print("Writing the MIDI buffer to the file... ");
    if (outcome == Outcome::SinkFailed || !output.commit()) {
        console.printf("Cannot write output file %s\n", printableName(outputPath).c_str());
        return EXIT_STOPPED;
    }
    console.print("Done\n");
    return EXIT_CONVERTED;
}

}  // namespace

int runCommandLine(const std::vector<std::string>& arguments, System& system) {
    Console console(system);
    console.print(BANNER);
    try {
        // The original command line: the song file and the MIDI file, anything after ignored.
        if (arguments.empty() || arguments[0].empty() || arguments[0][0] != '-') {
            if (arguments.size() < 2) {
                console.print(USAGE);
                return EXIT_USAGE;
            }
            return convert(arguments[0], arguments[1], Options{}, system, console);
        }
        const Request request = parseOptions(arguments);
        if (!request.error.empty()) {
            console.print(request.error + "\n" + HELP);
            return EXIT_USAGE;
        }
        if (request.help) {
            console.print(HELP);
            return EXIT_CONVERTED;
        }
        if (request.version) return EXIT_CONVERTED;
        const LyricStyle lyrics = request.karaoke ? LyricStyle::Karaoke : LyricStyle::CharacterLyrics;
        if (request.outputFolder) {
            const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
            return convertCollection({*request.outputFolder, request.paths, lyrics, request.jobs != 0 ? request.jobs : processors},
                                     system, console);
        }
        Options options;
        options.lyrics = lyrics;
        options.title = titleOf(request.paths[0]);
        return convert(request.paths[0], request.paths[1], options, system, console);
    } catch (const std::bad_alloc&) {
        // Everything the run held has been released on the way out; the output is untouched.
        console.print("Out of memory\n");
        return EXIT_STOPPED;
    }
}

}  // namespace meldrix::cli
