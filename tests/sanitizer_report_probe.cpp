// One fault on purpose, for the check that a sanitizer's report fails a test
// even where the test expects the program to fail: the program itself asks
// for status 1, the status of an ordinary failure.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void* volatile kept = nullptr;
volatile int largest = INT_MAX;

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "leak") == 0) {
        kept = std::malloc(64);
        kept = nullptr;
    } else if (argc == 2 && std::strcmp(argv[1], "overflow") == 0) {
        const int past = largest + argc;
        std::printf("%d\n", past);
    } else {
        std::fputs("usage: sanitizer_report_probe leak|overflow\n", stderr);
        return 2;
    }
    return 1;
}
