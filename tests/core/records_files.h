// Files for the record tests: the golden folder beside this source, a private temporary
// folder per test, byte-exact reading and writing, and a counter of failed assertions.
#pragma once
#include <windows.h>
#include <stdio.h>
#include <string>
#include "lib/core/harvo.h"
#include "expectassert.h"

namespace records_test
{
    // __FILE__ is the Linux source path; Wine shows the Linux root as drive Z:.
    inline std::string GoldenPath(const char* name)
    {
        std::string dir = __FILE__;
        for (char& c : dir)
            if (c == '/')
                c = '\\';
        if (!dir.empty() && dir[0] == '\\')
            dir = "Z:" + dir;
        dir = dir.substr(0, dir.rfind('\\') + 1);
        return dir + "golden\\" + name;
    }

    inline std::string ReadBytes(const std::string& path)
    {
        std::string data;
        FILE* f = fopen(path.c_str(), "rb");
        if (!f)
            return "<missing>";
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            data.append(buf, n);
        fclose(f);
        return data;
    }

    inline void WriteBytes(const std::string& path, const std::string& data)
    {
        FILE* f = fopen(path.c_str(), "wb");
        if (f) {
            fwrite(data.data(), 1, data.size(), f);
            fclose(f);
        }
    }

    // A folder of its own under the temporary folder, removed with its files at the end.
    class TempDir
    {
    public:
        std::string Dir;
        TempDir()
        {
            static int counter;
            char tmp[MAX_PATH];
            GetTempPathA(sizeof(tmp), tmp);
            char name[MAX_PATH + 64];
            snprintf(name, sizeof(name), "%svlrec_%lu_%d", tmp, GetCurrentProcessId(), ++counter);
            Dir = name;
            CreateDirectoryA(Dir.c_str(), NULL);
        }
        ~TempDir()
        {
            WIN32_FIND_DATAA fd;
            HANDLE h = FindFirstFileA((Dir + "\\*").c_str(), &fd);
            if (h != INVALID_HANDLE_VALUE) {
                do {
                    std::string f = Dir + "\\" + fd.cFileName;
                    SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileA(f.c_str());
                } while (FindNextFileA(h, &fd));
                FindClose(h);
            }
            RemoveDirectoryA(Dir.c_str());
        }
        std::string Path(const char* name) const { return Dir + "\\" + name; }
        // Names of the files now in the folder, sorted, joined with "|".
        std::string Files() const
        {
            std::string all;
            WIN32_FIND_DATAA fd;
            HANDLE h = FindFirstFileA((Dir + "\\*").c_str(), &fd);
            if (h != INVALID_HANDLE_VALUE) {
                do {
                    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                        all += std::string(all.empty() ? "" : "|") + fd.cFileName;
                } while (FindNextFileA(h, &fd));
                FindClose(h);
            }
            return all;
        }
    };

    // Failed assertions since construction, excused from the after-test check.
    class AssertCount
    {
    public:
        EXPECTASSERT Expect;
        AssertCount() : Expect(0) {}
        long Count() const { return Expect.Raised(); }
    };
}
