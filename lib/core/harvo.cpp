// The process log ("logit.log" and friends) and the assertion handler ("assert.log").
// The line path uses no STRING: STRING itself traces through it.
#include "lib/core/harvo.h"
#include "lib/core/assertbatch.h"
#include "lib/core/progstate.h"
#include <commctrl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <time.h>
#include <sys/stat.h>

namespace
{
    // Plain process state: constant-initialised, so it works during static construction.
    HANDLE gLogFile = INVALID_HANDLE_VALUE;
    // Callers test this without the mutex as a quick way out. WriteLineLocked tests it again
    // together with gLogFile under the mutex, so a log closed in between gets no write.
    volatile LONG gLogOpen = 0;
    volatile LONG gDebugOut = 0;
    volatile LONG gLevelMask = 0;
    int gWriteThrough = 0;
    int gAppend = 0;
    char gLogName[256];
    // Toggled by /NOASSERT. While it is nonzero, Assert still logs, files and counts a failure but
    // shows no box.
    volatile LONG gNoAssert = 0;
    // Made on first use by LogMutex, so read it through that function and not directly.
    HANDLE volatile gLogMutex = NULL;
    volatile LONG gTimeBase = -1;        // ms of the day of the first line

    volatile LONG gAssertCount = 0;      // boxes shown or suppressed by /NOASSERT
    volatile LONG gAssertQuietCount = 0;
    // A spin lock around gLastDetails: 1 while a thread copies, 0 when free. It is apart from the
    // log mutex, so reading the details does not wait for file output.
    volatile LONG gLastDetailsLock = 0;
    char gLastDetails[512];

    const int MAXLINE = 8184;
    const int MAXDETAILS = 512;
    const int MAXBOXTEXT = 1024;

    // Texts no log line shows (LogHideText); read and written under the log mutex.
    const int HIDDENTEXTS = 4;
    // An empty slot is free. LogHideText lets in only texts of 8 to 63 bytes, and StarHidden's
    // loop down to 8 relies on that minimum.
    char gHidden[HIDDENTEXTS][64];

    // Stars over every hidden text in a line, and over the start of one that the line's cut
    // left at its end.
    void StarHidden(char* text)
    {
        // The stars take the place of the bytes one for one, so the line keeps its length and the
        // caller's len stays right.
        for (const char* secret : gHidden) {
            size_t n = strlen(secret);
            if (n == 0)
                continue;
            for (char* p = strstr(text, secret); p; p = strstr(p + n, secret))
                memset(p, '*', n);
            size_t tl = strlen(text);
            // Tries the longest start first. With a hidden text of 12 bytes it tests the last 11,
            // 10, 9 and 8 bytes of the line against the text's first 11, 10, 9 and 8, and stars
            // the first match.
            for (size_t k = n - 1; k >= 8; k--)
                if (tl >= k && memcmp(text + tl - k, secret, k) == 0) {
                    memset(text + tl - k, '*', k);
                    break;
                }
        }
    }

    // Creates the mutex on first call without needing a lock: two threads may both create one, but
    // the compare-exchange stores only the first handle and the loser closes its own. Both then
    // return the stored one.
    HANDLE LogMutex()
    {
        if (!gLogMutex) {
            HANDLE h = CreateMutexA(NULL, FALSE, NULL);
            if (InterlockedCompareExchangePointer((PVOID volatile*)&gLogMutex, h, NULL) != NULL)
                CloseHandle(h);
        }
        return gLogMutex;
    }

    // A Windows mutex may be taken again by the thread that owns it, but each wait then needs its
    // own release. Pair each LockLog with one UnlockLog on every path, early returns included.
    void LockLog() { WaitForSingleObject(LogMutex(), INFINITE); }

    void UnlockLog()
    {
        BOOL ok = ReleaseMutex(LogMutex());
        Assert(ok, "ok", __FILE__, __LINE__, "", 0);
    }

    // Local time of day in milliseconds, 0 to 86399999. It starts again at 0 at midnight, which
    // WriteLineLocked corrects for.
    LONG MsOfDay()
    {
        SYSTEMTIME st;
        GetLocalTime(&st);
        return ((st.wHour * 60 + st.wMinute) * 60 + st.wSecond) * 1000 + st.wMilliseconds;
    }

    const char* Txt(const char* p) { return p ? p : ""; }

    int IEquals(const char* a, const char* b) { return _stricmp(a, b) == 0; }

    // arg is exactly word, or word followed by ':' and anything.
    int IsOption(const char* arg, const char* word)
    {
        size_t n = strlen(word);
        return _strnicmp(arg, word, n) == 0 && (arg[n] == 0 || arg[n] == ':');
    }

    // Writes text (prefix added) to the open targets; the caller holds the log mutex.
    void WriteLineLocked(const char* text)
    {
        // The prefix shows the time since gTimeBase, so callers set that first. A base of 86399000
        // and a now of 500 give -86398500, plus 86400000 makes 1500, printed as "0001.50". The
        // difference stays below one day, so the count starts over after 24 hours.
        LONG now = MsOfDay();
        LONG base = gTimeBase;
        LONG diff = now - base;
        if (diff < 0)
            diff += 24 * 3600 * 1000;   // past midnight of the first line's day
        // The two spare bytes are for the end of a full line: with len at 8184, turning "\n" into
        // "\r\n" makes 8185 bytes, and the terminator takes the last place.
        char line[MAXLINE + 2];
        // Seconds, hundredths, then the low 12 bits of the thread id in hex, which tell the lines
        // of different threads apart.
        int len = _snprintf(line, MAXLINE, "[%04d.%02d:%03x] ", (int)(diff / 1000),
                            (int)(diff % 1000 / 10), (unsigned)(GetCurrentThreadId() & 0xFFF));
        if (len < 0 || len > MAXLINE)
            len = MAXLINE;
        size_t tl = strlen(text);
        if (tl > (size_t)(MAXLINE - len))
            tl = MAXLINE - len;
        memcpy(line + len, text, tl);
        len += (int)tl;
        line[len] = 0;
        StarHidden(line);   // after the cut, which may leave a hidden text's start
        // Only a line end at the very end becomes "\r\n"; others inside the text go out as they
        // came. A line that was cut has lost its own end and gets none here.
        if (len > 0 && line[len - 1] == '\n') {
            line[len - 1] = '\r';
            line[len++] = '\n';
        }
        line[len] = 0;
        if (gLogOpen && gLogFile != INVALID_HANDLE_VALUE) {
            DWORD written;
            WriteFile(gLogFile, line, (DWORD)len, &written, NULL);
        }
        if (gDebugOut)
            OutputDebugStringA(line);
    }

    // Appends one byte to the line, a control byte (below 32, and 127) written escaped, so
    // that no value can end the line or start one of its own.
    void PutByte(char*& out, char* end, unsigned char c)
    {
        // Four bytes are the longest form: byte 1 becomes \x01, while a tab becomes the two
        // characters \t. A backslash in the value is not doubled.
        char code[5];
        int n = 1;
        code[0] = (char)c;
        if (c < 32 || c == 127) {
            n = 2;
            code[0] = '\\';
            code[1] = c == '\r' ? 'r' : c == '\n' ? 'n' : c == '\t' ? 't' : 'x';
            if (code[1] == 'x') {
                code[2] = "0123456789abcdef"[c >> 4];
                code[3] = "0123456789abcdef"[c & 15];
                n = 4;
            }
        }
        // Stops at end even in the middle of an escape, leaving the byte at end for the caller's
        // terminator.
        for (int i = 0; i < n && out < end; i++)
            *out++ = code[i];
    }

    // printf into text (size bytes, always terminated), the values of %s and %c with their
    // control bytes escaped; the format's own line ends stay. The conversions are those of
    // msvcrt and C99 (flags, width and precision, "*", h hh l ll I64 I32 z j t L).
    void FormatLine(char* text, size_t size, const char* format, va_list args)
    {
        char* out = text;
        // The last byte is kept back for the terminator, so out may reach end and the final *out =
        // 0 still fits.
        char* end = text + size - 1;
        const char* p = format;
        while (*p && out < end) {
            if (*p != '%') {
                *out++ = *p++;
                continue;
            }
            const char* start = p++;
            if (*p == '%') {
                *out++ = '%';
                p++;
                continue;
            }
            // A precision of -1 means none was given, which differs from 0: "%.0s" prints nothing,
            // "%s" the whole text.
            int left = 0, precision = -1;
            while (*p && strchr("-+ #0", *p))
                left |= *p++ == '-';
            // a width or precision: "*" takes it from the arguments
            auto number = [&p, &args]() {
                int n = 0;
                if (*p == '*') {
                    p++;
                    return va_arg(args, int);
                }
                for (; *p >= '0' && *p <= '9'; p++)
                    n = n * 10 + (*p - '0');
                return n;
            };
            int width = number();
            if (*p == '.') {
                p++;
                precision = number();
            }
            int longs = 0, sized = 0;
            // Only the size of the argument matters here, as it decides the type va_arg fetches. h
            // and hh change nothing, since such values are passed as int; the modifier itself
            // stays in the copied conversion for _snprintf to apply.
            for (;;) {
                if (*p == 'l' || *p == 'L' || *p == 'q') {
                    longs++;
                    p++;
                } else if (*p == 'h') {
                    p++;
                } else if (*p == 'z' || *p == 't') {
                    sized = 1;
                    p++;
                } else if (*p == 'j') {
                    longs = 2;
                    p++;
                } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
                    longs = 2;
                    p += 3;
                } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
                    p += 3;
                } else {
                    break;
                }
            }
            char conv = *p;
            // The format ended inside a conversion: the line stops before it and no argument is
            // fetched.
            if (!conv)
                break;
            p++;
            if (conv == 's' || conv == 'c') {
                char one = 0;
                const char* v;
                size_t n;
                // A character is treated as a text of length 1, so even a zero byte is shown, as
                // \x00.
                if (conv == 'c') {
                    one = (char)va_arg(args, int);
                    v = &one;
                    n = 1;
                } else {
                    v = va_arg(args, const char*);
                    if (!v)
                        v = "(null)";
                    // With a precision, strnlen looks at no more than that many bytes, so the
                    // value needs no terminator within them.
                    n = precision >= 0 ? strnlen(v, (size_t)precision) : strlen(v);
                }
                // Padding counts the bytes of the value before escaping. A two-byte value holding
                // a line end, in "%5s", gets three blanks and then takes three columns itself.
                int pad = width > (int)n ? width - (int)n : 0;
                for (; !left && pad > 0 && out < end; pad--)
                    *out++ = ' ';
                for (size_t i = 0; i < n && out < end; i++)
                    PutByte(out, end, (unsigned char)v[i]);
                for (; left && pad > 0 && out < end; pad--)
                    *out++ = ' ';
                continue;
            }
            // Every other conversion as printf gives it, with the argument of its type.
            char conversion[32];
            // Length from the "%" through the conversion letter. One of 32 bytes or more does not
            // fit the copy and ends the line there.
            size_t convLen = (size_t)(p - start);
            if (convLen >= sizeof conversion)
                break;
            memcpy(conversion, start, convLen);
            conversion[convLen] = 0;
            // Counts the byte at end as well, because _snprintf is to write its terminator there.
            size_t room = (size_t)(end - out) + 1;
            int rc = -1;
            int stars = 0;
            for (const char* q = conversion; *q; q++)
                stars += *q == '*';
            // The star arguments are already used up, so a "*" left in place would make _snprintf
            // take the value as a width. "%*.*f" with 8 and 2 becomes "%8.2f".
            if (stars) {
                // width and precision were taken above: put them back as numbers
                char fixed[64];
                char* f = fixed;
                for (const char* q = conversion; *q && f < fixed + sizeof fixed - 12; q++) {
                    if (*q != '*') {
                        *f++ = *q;
                        continue;
                    }
                    // A star right after the point stands for the precision, any other for the
                    // width.
                    int value = (q > conversion && q[-1] == '.') ? precision : width;
                    f += sprintf(f, "%d", value < 0 ? 0 : value);
                }
                *f = 0;
                strcpy(conversion, fixed[0] && strlen(fixed) < sizeof conversion ? fixed : "%d");
            }
            switch (conv) {
            case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
                if (longs >= 2)
                    rc = _snprintf(out, room, conversion, va_arg(args, long long));
                else if (sized)
                    rc = _snprintf(out, room, conversion, va_arg(args, size_t));
                else if (longs == 1)
                    rc = _snprintf(out, room, conversion, va_arg(args, long));
                else
                    rc = _snprintf(out, room, conversion, va_arg(args, int));
                break;
            case 'p':
                rc = _snprintf(out, room, conversion, va_arg(args, void*));
                break;
            case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
                rc = _snprintf(out, room, conversion, va_arg(args, double));
                break;
            // Takes the pointer off the list so that later conversions get their own arguments,
            // but writes nothing through it.
            case 'n':
                (void)va_arg(args, void*);
                rc = 0;
                break;
            // An unknown letter is printed as it stands in the format, and no argument is taken
            // for it.
            default:
                rc = _snprintf(out, room, "%s", conversion);
                break;
            }
            // A negative result or one of at least room means the output was cut. Setting out to
            // end finishes the loop, and the terminator then goes on the last byte.
            if (rc < 0 || (size_t)rc >= room)
                out = end;
            else
                out += rc;
        }
        *out = 0;
    }

    // Shared by logit, logit_level and WriteLineF. The text is built and written under one hold of
    // the mutex, so lines of different threads do not mix.
    void WriteLine(const char* format, va_list args)
    {
        HANDLE mutex = LogMutex();
        LONG now = MsOfDay();
        // Stores now only while the base is still -1, so the first caller sets the zero of the
        // time scale and later ones leave it alone.
        InterlockedCompareExchange(&gTimeBase, now, -1);
        if (!gLogOpen && !gDebugOut)
            return;
        WaitForSingleObject(mutex, INFINITE);
        char text[MAXLINE + 1];
        // Without a "%" there is nothing to convert, so the text is copied and args is left
        // unread. This also covers the "<NULL>\n" put in for a null format.
        if (strchr(format, '%')) {
            FormatLine(text, sizeof(text), format, args);
        } else {
            strncpy(text, format, sizeof(text) - 1);
            text[sizeof(text) - 1] = 0;
        }
        WriteLineLocked(text);
        UnlockLog();
    }

    // head and text as they stand, with a line end: texts of this file only.
    void WriteRawLine(const char* head, const char* text)
    {
        InterlockedCompareExchange(&gTimeBase, MsOfDay(), -1);
        if (!gLogOpen && !gDebugOut)
            return;
        char line[MAXLINE + 1];
        _snprintf(line, MAXLINE, "%s%s\n", head, text);
        line[MAXLINE] = 0;
        WaitForSingleObject(LogMutex(), INFINITE);
        WriteLineLocked(line);
        UnlockLog();
    }

    void WriteLineF(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        WriteLine(format, args);
        va_end(args);
    }

    // The flag goes down before the handle is closed. Calling it with no log open does no harm:
    // the handle is then INVALID_HANDLE_VALUE and is left alone.
    void CloseLogLocked()
    {
        gLogOpen = 0;
        if (gLogFile != INVALID_HANDLE_VALUE) {
            CloseHandle(gLogFile);
            gLogFile = INVALID_HANDLE_VALUE;
        }
    }

    // mode: 0 anew, 1 append, 2 anew with write-through.
    void OpenLog(const char* arg, int mode)
    {
        char program[MAX_PATH + 1] = "";
        GetModuleFileNameA(NULL, program, MAX_PATH);
        struct _stat st;
        // If _stat fails, the zeros stay and the start line reports 0 bytes.
        memset(&st, 0, sizeof(st));
        _stat(program, &st);

        // Only the first colon separates the option from the name, so "/LOGIT:C:\x.log" gives
        // "C:\x.log". "/LOGIT" and "/LOGIT:" both give "logit.log".
        const char* colon = strchr(arg, ':');
        const char* name = colon && colon[1] ? colon + 1 : "logit.log";
        char unique[64];
        if (IEquals(name, "UNIQUE")) {
            SYSTEMTIME lt;
            GetLocalTime(&lt);
            _snprintf(unique, sizeof(unique), "LOGIT_%lu_%d.log", (unsigned long)time(NULL),
                      (int)lt.wMilliseconds);
            unique[sizeof(unique) - 1] = 0;
            name = unique;
        }

        LockLog();
        // An open log is closed before the new name is even checked, so a failed open leaves no
        // log at all.
        CloseLogLocked();
        if (strlen(name) >= sizeof(gLogName)) {     // the name does not fit: stay closed
            UnlockLog();
            return;
        }
        strcpy(gLogName, name);
        gAppend = mode == 1;
        gWriteThrough = mode == 2;
        // Other processes may read the log while it is open, but not write to it. Except in append
        // mode, an existing file of that name is emptied.
        HANDLE h = CreateFileA(gLogName, GENERIC_WRITE, FILE_SHARE_READ, NULL,
                               gAppend ? OPEN_ALWAYS : CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | (gWriteThrough ? FILE_FLAG_WRITE_THROUGH : 0),
                               NULL);
        if (h == INVALID_HANDLE_VALUE) {
            UnlockLog();
            return;
        }
        gLogFile = h;
        InterlockedCompareExchange(&gTimeBase, MsOfDay(), -1);
        if (gAppend) {
            SetFilePointer(h, 0, NULL, FILE_END);
            // Must be set before the call below, since WriteLineLocked skips the file while it is
            // 0. The line holds only the prefix and separates this run from the earlier text.
            gLogOpen = 1;
            WriteLineLocked("\n");
        }
        gLogOpen = 1;
        UnlockLog();

        // Locale texts are STRINGs: built outside the lock (STRING may trace).
        STRING date = OSYS::GetLocalDate();
        STRING tod = OSYS::GetLocalTime();
        WriteLineF("START LOGGING at %s %s\n", Txt(date), Txt(tod));
        time_t mtime = st.st_mtime;
        const char* stamp = ctime(&mtime);
        char fixed[32] = "";
        // ctime gives 24 characters and a line end; copying just 24 drops the line end, which the
        // format adds itself.
        if (stamp) {
            strncpy(fixed, stamp, 24);
            fixed[24] = 0;
        }
        WriteLineF("Running as %s %ld bytes, %s\n", program, (long)st.st_size, fixed);
    }

    void CloseLog()
    {
        LockLog();
        CloseLogLocked();
        UnlockLog();
    }

    // The low four bits are a threshold, the bits above are groups. With a mask of 0x23, level
    // 0x22 passes (2 <= 3, group 0x20 set), 0x41 fails on its group and 4 on the threshold. A
    // level without group bits needs only the threshold.
    int LevelPasses(unsigned level)
    {
        unsigned mask = (unsigned)gLevelMask;
        if ((level & 0xF) > (mask & 0xF))
            return 0;
        unsigned high = level & ~0xFu;
        return high == 0 || (high & mask) != 0;
    }

    // Returns a pointer into file, not a copy. With no separator it is the whole text, and after a
    // trailing one it is empty.
    const char* BaseName(const char* file)
    {
        const char* p = file;
        for (const char* s = file; *s; s++)
            if (*s == '\\' || *s == '/' || *s == ':')
                p = s + 1;
        return p;
    }

    void KeepDetails(const char* details)
    {
        // The exchange returns the old value, so 0 means this thread now has the lock. Sleep(0)
        // gives up the time slice while another thread is copying.
        while (InterlockedExchange(&gLastDetailsLock, 1))
            Sleep(0);
        strncpy(gLastDetails, details, sizeof(gLastDetails) - 1);
        gLastDetails[sizeof(gLastDetails) - 1] = 0;
        InterlockedExchange(&gLastDetailsLock, 0);
    }

    // Each pair is a frequency in Hz and a length in ms; a frequency of 0 is a pause. Beep returns
    // only when the tone is over, so the calling thread waits for the whole sequence.
    void Tones(const DWORD (*tones)[2], int n)
    {
        for (int i = 0; i < n; i++) {
            if (tones[i][0])
                Beep(tones[i][0], tones[i][1]);
            else
                Sleep(tones[i][1]);
            Sleep(10);
        }
    }
}

// Returns 1 if the argument is a log option, even when the log file could not be opened, and 0 if
// it is something else. Ask LogIsOpen for the outcome.
int ParseLogOption(const char* arg)
{
    if (!arg || arg[0] != '/')
        return 0;
    if (IsOption(arg, "/LOGIT"))
        OpenLog(arg, 0);
    else if (IsOption(arg, "/LOGITKEEP"))
        OpenLog(arg, 1);
    else if (IsOption(arg, "/LOGITHARD"))
        OpenLog(arg, 2);
    else if (IEquals(arg, "/LOGDEBUG") || IEquals(arg, "/LOGDBG"))
        gDebugOut = 1;
    else if (_strnicmp(arg, "/LOG:", 5) == 0) {
        // Values are decimal and are joined bit by bit, not replaced: /LOG:3 followed by /LOG:4
        // gives a mask of 7. The default log is opened only if none is open, so an earlier
        // /LOGIT:name keeps its file.
        InterlockedOr(&gLevelMask, (LONG)strtoul(arg + 5, NULL, 10));
        if (!gLogOpen)
            OpenLog("/LOGIT", 0);
    } else if (IEquals(arg, "/LOGITCLOSE"))
        CloseLog();
    else if (IEquals(arg, "/NOASSERT"))
        InterlockedXor(&gNoAssert, 1);
    else
        return 0;
    return 1;
}

// Takes texts of 8 to 63 bytes, the most a slot holds with its terminator, and ignores others. The
// text is copied, so the caller may release its own. Slots are not given back, and once all are in
// use a further text is not taken.
void LogHideText(const char* secret)
{
    if (!secret || strlen(secret) < 8 || strlen(secret) >= sizeof gHidden[0])
        return;
    LockLog();
    char* free = NULL;
    int known = 0;
    for (char* slot : gHidden) {
        // All slots are looked at before anything is stored, so a text given twice uses only one.
        known |= strcmp(slot, secret) == 0;
        if (!free && !slot[0])
            free = slot;
    }
    if (!known && free)
        strcpy(free, secret);
    UnlockLog();
}

// Returns 1 if the line was handed on, 0 if neither the file nor debug output is on. Arguments are
// then not formatted, though the caller has already evaluated them.
int logit(const char* format, ...)
{
    if (!gLogOpen && !gDebugOut)
        return 0;
    va_list args;
    va_start(args, format);
    WriteLine(format ? format : "<NULL>\n", args);
    va_end(args);
    return 1;
}

int logit_level(unsigned level, const char* format, ...)
{
    if (!gLogOpen && !gDebugOut)
        return 0;
    if (!LevelPasses(level))
        return 0;
    va_list args;
    va_start(args, format);
    WriteLine(format ? format : "<NULL>\n", args);
    va_end(args);
    return 1;
}

// ---- batches of assertions raised by outside data ----

namespace
{
    enum { BATCHSITES = 32 };           // places remembered per batch; past that all repeat

    // Cause and SiteFile keep pointers, not copies: the texts must outlive the batch, as string
    // literals such as __FILE__ do.
    struct BATCHSTATE
    {
        int Depth;
        const char* Cause;
        int Sites;
        const char* SiteFile[BATCHSITES];
        int SiteLine[BATCHSITES];
        long Repeats;
    };

    // One batch state per thread, zero at its start, so no lock is needed and a batch has no
    // effect on assertions of other threads.
    thread_local BATCHSTATE tBatch;
}

ASSERTBATCH::ASSERTBATCH(const char* cause)
{
    // Batches may nest. Only the outermost sets the cause and clears the counters; inner ones add
    // to the same list of places.
    if (tBatch.Depth++ == 0) {
        tBatch.Cause = cause ? cause : "";
        tBatch.Sites = 0;
        tBatch.Repeats = 0;
    }
}

ASSERTBATCH::~ASSERTBATCH()
{
    // The summary comes when the outermost batch ends, and only if something was held back. Depth
    // is already 0 here, so an assertion raised by this logit call counts as outside the batch.
    if (--tBatch.Depth == 0 && tBatch.Repeats > 0) {
        logit("*** %ld more failed assertions of the places above (%s)\n", tBatch.Repeats,
              tBatch.Cause);
    }
}

// Returns 1 if Assert is to record the failure, 0 if it is only counted as a repeat. Outside a
// batch *quiet stays as the caller set it; inside one it becomes 1, so no box appears.
int AssertBatchFiles(const char* file, int line, int* quiet)
{
    if (tBatch.Depth == 0)
        return 1;
    *quiet = 1;
    for (int i = 0; i < tBatch.Sites; i++) {
        const char* seen = tBatch.SiteFile[i];
        // The pointers are compared first, which also matches two null files. strcmp covers equal
        // names stored at different addresses.
        if (tBatch.SiteLine[i] == line && (seen == file || (seen && file && !strcmp(seen, file)))) {
            tBatch.Repeats++;
            return 0;
        }
    }
    if (tBatch.Sites >= BATCHSITES) {
        tBatch.Repeats++;
        return 0;
    }
    tBatch.SiteFile[tBatch.Sites] = file;
    tBatch.SiteLine[tBatch.Sites] = line;
    tBatch.Sites++;
    return 1;
}

// The caller owns the counter, one per place, and it must start at 0. The first failure goes
// through Assert with quiet set, so it is recorded in full without a box.
void AssertOnce(volatile long* failures, const char* condtext, const char* file, int line,
                const char* info)
{
    long n = InterlockedIncrement(failures);
    if (n == 1) {
        Assert(0, condtext, file, line, info, 1);
        return;
    }
    // A power of two has a single bit set: 8 & 7 is 0 and is logged, 6 & 5 is 4 and is not.
    if ((n & (n - 1)) == 0)     // at 2, 4, 8, ... times: the log stays short
        logit("*** failed %ld times: %s (%s line %d)\n", n, condtext ? condtext : "<null>",
              BaseName(file ? file : ""), line);
}

// Returns 1 if the program is to go on, which includes a true condition, a repeat in a batch and a
// quiet failure. It returns 0 only after a break into the debugger; without a debugger, the answer
// No ends the process.
int Assert(int condition, const char* condtext, const char* file, int line, const char* info,
           int quiet)
{
    if (condition)
        return 1;
    // Read before anything else, because the calls below may change the thread's last error.
    DWORD code = GetLastError();
    if (!AssertBatchFiles(file, line, &quiet))
        return 1;
    SetLastError(code);         // the thread's own storage may have reset it
    STRING errtext;
    if (code != 0)
        errtext = OSYS::GetErrorText((int)code);
    const char* err = code != 0 ? Txt(errtext) : "";
    const char* where = BaseName(file ? file : "");
    if (!info)
        info = "<null>";
    if (!condtext)
        condtext = "<null>";
    // The info may be outside text: on its line, its control bytes escaped.
    char shownInfo[MAXDETAILS];
    {
        char* out = shownInfo;
        for (const char* p = info; *p && out < shownInfo + sizeof shownInfo - 1; p++)
            PutByte(out, shownInfo + sizeof shownInfo - 1, (unsigned char)*p);
        *out = 0;
        info = shownInfo;
    }
    int german = gLanguage == 7;
    const char* detailsFmt = german
        ? "    Bedingung: %s\r\n    Datei: %s Zeile %d\r\n    Code : %dL (%s)\r\n    Info : %.*s\r\n"
        : "    Condition: %s\r\n    Location : %s line %d\r\n    Last Err.: %dL (%s)\r\n    Add. Info: %.*s\r\n";

    // A long info text is cut so that the details fit their buffer.
    char details[MAXDETAILS];
    // A trial run with an empty info measures the rest. If it takes 200 characters, 311 of the 511
    // usable ones remain for the info, and the line end after it is kept. If even the bare text
    // does not fit, room is 0.
    int bare = _snprintf(details, sizeof(details), detailsFmt, condtext, where, line, (int)code, err, 0, "");
    int room = (bare >= 0 && bare < MAXDETAILS) ? MAXDETAILS - 1 - bare : 0;
    int infolen = (int)strlen(info);
    if (infolen > room)
        infolen = room;
    int rc = _snprintf(details, sizeof(details), detailsFmt, condtext, where, line, (int)code, err, infolen, info);
    if (rc < 0 || rc >= MAXDETAILS)
        details[MAXDETAILS - 1] = 0;

    const char* boxFmt = german
        ? "Es ist eine unerwartete Situation aufgetreten!\n\nBitte melden Sie die Umst\xe4nde des Fehlers und die folgenden\nInformationen an uns (siehe auch Datei assert.log):\n\n%s\nWollen Sie jetzt versuchen mit dem Programm fortzufahren?"
        : "Unexpected condition encountered!\n\nPlease contact us and provide the \nfollowing information (see assert.log):\n\n%s\nDo you want to try to continue with the program?";
    char boxText[MAXBOXTEXT];
    rc = _snprintf(boxText, sizeof(boxText), boxFmt, details);
    if (rc < 0 || rc >= MAXBOXTEXT)
        boxText[MAXBOXTEXT - 1] = 0;

    // The details are kept, logged and filed before any box is shown, so they are on record even
    // if the process ends while the box is open.
    KeepDetails(details);
    WriteRawLine("*** ASSERTION FAILED: \r\n", details);

    STRING date = OSYS::GetLocalDate();
    STRING tod = OSYS::GetLocalTime();
    const char* title = Txt(gAppTitle);
    // Opened and closed for each failure, and appended to. It does not depend on the log being
    // open, and if it can't be opened the assertion carries on without it.
    FILE* f = fopen("assert.log", "ab");
    if (f) {
        fprintf(f, "--- %s --- %s %s ---\r\n\r\n", title, Txt(date), Txt(tod));
        fprintf(f, "%s\r\n\r\n", details);
        fclose(f);
    }

    // Quiet failures are counted apart and leave here, after the record is written but before any
    // box.
    if (quiet) {
        InterlockedIncrement(&gAssertQuietCount);
        return 1;
    }
    InterlockedIncrement(&gAssertCount);
    if (gNoAssert)
        return 1;

    char caption[300];
    _snprintf(caption, sizeof(caption), "%s / %s", title, Txt(tod));
    caption[sizeof(caption) - 1] = 0;
    int answer = MessageBoxA(NULL, boxText, caption, MB_ICONERROR | MB_YESNO);
    // Anything but No goes on, including the 0 MessageBoxA returns when it can't show the box.
    if (answer != IDNO)
        return 1;

    // No: the user does not want the program to go on.
    logit("Assert: the user chose not to continue\n");
    // Under a debugger the log stays open and control returns to the caller, so the state can be
    // examined and the program resumed.
    if (IsDebuggerPresent()) {
        DebugBreak();
        return 0;
    }
    CloseLog();
    ExitProcess(3);
    return 0;
}

void LogHotKeys(UINT msg, WPARAM wParam, NMHDR* hdr)
{
    (void)wParam;
    if (msg != WM_NOTIFY || !hdr || hdr->code != (UINT)LVN_KEYDOWN)
        return;
    // The top bit of GetAsyncKeyState tells that the key is down now. Ctrl and Shift must both be
    // held.
    if (!(GetAsyncKeyState(VK_CONTROL) & 0x8000) || !(GetAsyncKeyState(VK_SHIFT) & 0x8000))
        return;
    static const DWORD up[][2] = { { 440, 200 }, { 660, 100 }, { 880, 100 } };
    static const DWORD upHard[][2] = { { 440, 200 }, { 660, 100 }, { 880, 100 }, { 0, 100 }, { 880, 100 } };
    static const DWORD down[][2] = { { 880, 100 }, { 660, 100 }, { 440, 100 } };
    // The cast holds only for LVN_KEYDOWN, which the first test has made sure of. F5 and F6 start
    // "logit.log" anew, so an earlier one is emptied; F8 closes the log.
    switch (((NMLVKEYDOWN*)hdr)->wVKey) {
    case VK_F5:
        ParseLogOption("/LOGIT");
        Tones(up, 3);
        break;
    case VK_F6:
        ParseLogOption("/LOGITHARD");
        Tones(upHard, 5);
        break;
    case VK_F8:
        ParseLogOption("/LOGITCLOSE");
        Tones(down, 3);
        break;
    }
}

int LogIsOpen() { return gLogOpen != 0; }
int LogDebugOutput() { return gDebugOut != 0; }
unsigned LogLevelMask() { return (unsigned)gLevelMask; }
int AssertBoxesOff() { return gNoAssert != 0; }

// Failures shown or held back by /NOASSERT, plus the quiet ones if quietToo is nonzero. Repeats
// within a batch are in neither counter.
long AssertFailureCount(int quietToo)
{
    return gAssertCount + (quietToo ? gAssertQuietCount : 0);
}

// Copies the latest details, cut to size - 1 bytes and terminated. Returns 0 for an unusable
// buffer or when the copy is empty, as before the first failure.
int LastAssertDetails(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    while (InterlockedExchange(&gLastDetailsLock, 1))
        Sleep(0);
    strncpy(buffer, gLastDetails, size - 1);
    buffer[size - 1] = 0;
    InterlockedExchange(&gLastDetailsLock, 0);
    return buffer[0] != 0;
}
