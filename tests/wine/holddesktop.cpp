// Holds Wine's desktop for a test run. Wine starts its desktop process (explorer.exe /desktop)
// from the first program that needs the desktop, hands it that program's standard error, and
// ends it once no program uses the desktop; started from a test, it keeps CTest's pipe for that
// test open, and CTest waits on it until the time-out. tools/common.sh starts this program, its
// output away from any pipe, before the tests: it makes the desktop, writes "ready" to its
// standard output and then waits until the wineserver ends it.
#include <windows.h>

int main()
{
    if (!GetDesktopWindow())
        return 1;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "ready\n", 6, &written, NULL);
    Sleep(INFINITE);
    return 0;
}
