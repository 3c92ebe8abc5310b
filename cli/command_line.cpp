#include "command_line.h"

#include <new>
#include <optional>

#include "console.h"
#include "output_file.h"
#include "transcript.h"

namespace meldrix::cli {

namespace {

constexpr const char* BANNER = "ZUNO (TARVIK Karaoke File Format) to MIDI Converter, version 1.0.0\n\n";
constexpr const char* USAGE = "Usage: MELDRIX inputfilename outputfilename\n";

int convert(const std::string& inputPath, const std::string& outputPath, System& system, Console& console) {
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
    const Outcome outcome = convertSong(*song, output, transcript);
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
    if (arguments.size() == 1 && (arguments[0] == "-h" || arguments[0] == "--help")) {
        console.print(USAGE);
        return EXIT_CONVERTED;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") return EXIT_CONVERTED;
    if (arguments.size() < 2) {
        console.print(USAGE);
        return EXIT_USAGE;
    }
    try {
        return convert(arguments[0], arguments[1], system, console);
    } catch (const std::bad_alloc&) {
        // Everything the run held has been released on the way out; the output is untouched.
        console.print("Out of memory\n");
        return EXIT_STOPPED;
    }
}

}  // namespace meldrix::cli
