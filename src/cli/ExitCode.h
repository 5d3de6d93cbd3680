#pragma once

namespace q48 {

// What q48ctl returns; scripts branch on these.
enum ExitCode : int {
    ExitOk = 0,
    ExitDeviceFailure = 1, // the device reported a failure, or sent something unusable
    ExitUsage = 2,
    ExitNoDevice = 3, // none found, connection refused or lost
    ExitTimeout = 4,
    ExitFileError = 5, // unreadable, unwritable, wrong size or damaged: nothing sent
    // The shell's 128 + signal number.
    ExitInterrupted = 130, // SIGINT, Ctrl-C
    ExitTerminated = 143,  // SIGTERM
};

struct ExitCodeInfo {
    int code;
    const char *meaning;
};

// The codes as --help lists them.
inline constexpr ExitCodeInfo kExitCodes[] = {
    {ExitOk, "success"},
    {ExitDeviceFailure, "the device reported a failure or sent something unusable"},
    {ExitUsage, "usage: a mistake on the command line, or a question answered no"},
    {ExitNoDevice, "no device found, connection refused or lost"},
    {ExitTimeout, "the device stopped answering within --timeout"},
    {ExitFileError, "file error (wrong size, damaged, unreadable or unwritable): nothing is sent"},
    {ExitInterrupted, "interrupted by Ctrl-C (SIGINT); the error line says what was cut off"},
    {ExitTerminated, "ended by SIGTERM; the error line says what was cut off"},
};

} // namespace q48
