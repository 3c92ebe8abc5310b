/*
 * Prepares the process, gathers its arguments, makes the platform system and the program window,
 * and returns runCommandLine's status as the exit code.
 */
#include <string>
#include <vector>

#include "command_line.h"
#include "system.h"

int main(int argc, char** argv) {
    meldrix::cli::prepareProcess();
    const std::vector<std::string> arguments = meldrix::cli::commandLineArguments(argc, argv);
    const std::unique_ptr<meldrix::cli::PlatformSystem> system = meldrix::cli::makeSystem();
    const std::unique_ptr<meldrix::cli::ProgramWindow> window = meldrix::cli::makeProgramWindow();
    return meldrix::cli::runCommandLine(arguments, system->parts(), *window);
}
