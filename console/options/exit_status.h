// The console twin's exit statuses, named once: the program returns these
// and no other, and the man page's EXIT STATUS lists them.
#pragma once

enum ExitStatus : int {
    ExitSuccess = 0, // measured and reported; every condition and comparison passed
    ExitFailure = 1, // a failure that ended the program, told on standard error
    ExitUsage = 2, // a usage error (or a refused baseline), found before any run
    ExitGateFailed = 3, // a --fail-if condition crossed or a --max-regression passed
    ExitInterrupted = 130, // stopped early by Ctrl-C (128 + SIGINT); what was measured is reported
};
