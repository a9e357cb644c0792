// Program-wide values, the bounded option table, the elapsed-time clock and the time texts.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <time.h>
#include <string>
#include "lib/core/progstate.h"

namespace {

// Checks the program-wide start values, the option table, the restartable millisecond clock, the
// system error texts and the date and time texts. Where a result depends on the machine, the
// expected value is read from Windows or the C library next to the call under test, and a picture
// checks only the shape of clock texts. The option table and the clock belong to the whole
// process, so the option test holds an ARGSBACKUP while it fills the table, and the clock test
// restarts the count before it measures.
int Matches(const char* text, const char* picture)   // picture: 9 = digit, other = itself
{
    if (strlen(text) != strlen(picture))
        return 0;
    for (; *picture; picture++, text++) {
        if (*picture == '9' ? (*text < '0' || *text > '9') : *text != *picture)
            return 0;
    }
    return 1;
}

// Saves the option table and puts it back, so the test leaves no trace.
struct ARGSBACKUP
{
    STRING Saved[MAXPROGRAMARGS];
    ARGSBACKUP()
    {
        for (int i = 0; i < MAXPROGRAMARGS; i++) {
            Saved[i] = gProgramArgs[i];
            // Emptied entries let the first AddProgramArg of the test return index 0, whatever the
            // process had stored before.
            gProgramArgs[i] = (const char*)NULL;
        }
    }
    ~ARGSBACKUP()
    {
        for (int i = 0; i < MAXPROGRAMARGS; i++)
            gProgramArgs[i] = Saved[i];
    }
};

}

TEST(ProgState, InitialValues)
{
    EXPECT_STREQ((const char*)gProgramDir, ".");
    EXPECT_STREQ((const char*)gWorkDir, ".");
    EXPECT_EQ(strncmp(gAppTitle, "Harvo Application", 17), 0);
}

// Options past the 128 entries are dropped, never written past the table.
TEST(ProgState, OptionTableIsBounded)
{
    ARGSBACKUP backup;
    EXPECT_EQ(AddProgramArg("C:\\prog\\vorlithane.exe"), 0);
    // The program path took entry 0, so option i lands in entry i and the last one, /OPT127, fills
    // entry 127.
    for (int i = 1; i < MAXPROGRAMARGS; i++) {
        STRING opt;
        opt.Format("/OPT%d", i);
        ASSERT_EQ(AddProgramArg(opt), i);
    }
    EXPECT_EQ(AddProgramArg("/DROPPED"), -1);
    EXPECT_EQ(AddProgramArg("/DROPPED2"), -1);
    EXPECT_STREQ((const char*)gProgramArgs[0], "C:\\prog\\vorlithane.exe");
    EXPECT_STREQ((const char*)gProgramArgs[MAXPROGRAMARGS - 1], "/OPT127");
    EXPECT_EQ(AddProgramArg(NULL), -1);
}

TEST(ProgState, MillisecondClock)
{
    // Argument 1 restarts the count and returns 0; argument 0 reads the time since then.
    EXPECT_EQ(OSYS::GetMilliseconds(1), 0u);
    DWORD t0 = GetTickCount();
    OSYS::Sleep(120);
    unsigned ms = OSYS::GetMilliseconds(0);
    DWORD ticks = GetTickCount() - t0;
    // The bound lies below the 120 ms slept because a sleep and the tick count both move in coarse
    // timer steps.
    EXPECT_GE(ms, 100u);
    EXPECT_LT(ms, 5000u);
    // Counted like the tick count, not the wall clock.
    EXPECT_LE(ms > ticks ? ms - ticks : ticks - ms, 50u);
    EXPECT_EQ(OSYS::GetMilliseconds(1), 0u);
    EXPECT_LT(OSYS::GetMilliseconds(0), 1000u);
}

TEST(ProgState, ErrorTexts)
{
    STRING notfound = OSYS::GetErrorText(ERROR_FILE_NOT_FOUND);
    ASSERT_GT(notfound.Length(), 0);
    EXPECT_STRNE((const char*)notfound, "<no error>");
    // Windows ends its message texts with CR LF; the last byte shows that the line end was
    // removed.
    char last = notfound.Buffer[notfound.Length() - 1];
    EXPECT_TRUE(last != '\r' && last != '\n');
    EXPECT_STREQ((const char*)OSYS::GetErrorText(0x2FFFFFF7), "<no error>");
    // With -4711 the text follows the thread's last error, so it must be set directly before the
    // call.
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ((const char*)OSYS::GetErrorText(-4711), (const char*)notfound);
}

TEST(ProgState, TimeTexts)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    STRING date = OSYS::GetDate();
    STRING tm = OSYS::GetTime();
    EXPECT_TRUE(Matches(date, "9999-99-99")) << (const char*)date;
    EXPECT_TRUE(Matches(tm, "99:99:99")) << (const char*)tm;
    char want[16];
    snprintf(want, sizeof(want), "%04d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
    // The clock was read before GetDate, so midnight may fall between the two; in the minute from
    // 23:59 the dates are not compared.
    if (st.wHour != 23 || st.wMinute != 59) {
        EXPECT_STREQ((const char*)date, want);
    }

    STRING ltime = OSYS::GetLocalTime();
    EXPECT_TRUE(Matches(ltime, "99:99:99")) << (const char*)ltime;
    char localdate[128];
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, NULL, NULL, localdate, sizeof(localdate));
    if (st.wHour != 23 || st.wMinute != 59) {
        EXPECT_STREQ((const char*)OSYS::GetLocalDate(), localdate);
    }

    int t = OSYS::Time();
    EXPECT_GT(t, 1600000000);
    // The same clock as the C library's, read without the time zone.
    long long c = (long long)time(NULL);
    EXPECT_LE(c - t, 1);
    EXPECT_LE(t - c, 1);
}
