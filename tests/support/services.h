// SERVICES: the strict double of the mail services (MAILSERVICES) the tests of mail access
// hand to the code under test. Only the settings a test puts into Values exist: reading any
// other fails the test. Status texts ("handle:text") and error boxes are recorded under a lock
// (handlers report from worker threads); Cancel is the cancel flag.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <map>
#include <string>
#include <vector>
#include "app/mail/mailservices.h"
#include "lib/core/sync.h"

class SERVICES : public MAILSERVICES
{
public:
    std::map<std::string, std::string> Values;
    std::vector<std::string> Status;
    std::vector<std::string> Errors;
    volatile int Cancel = 0;
    CRITSECT Lock;

    STRING GetSetting(const char* key) override
    {
        auto it = Values.find(key);
        EXPECT_TRUE(it != Values.end()) << "unexpected setting " << key;
        return it != Values.end() ? STRING(it->second.data(), (int)it->second.size()) : STRING("");
    }
    int GetSettingInt(const char* key) override { return atoi(GetSetting(key)); }
    void ShowAccountStatus(int handle, const char* text) override
    {
        Lock.Enter();
        Status.push_back(std::to_string(handle) + ":" + (text ? text : ""));
        Lock.Leave();
    }
    int CancelRequested() override { return Cancel; }
    void ShowError(const char* text) override
    {
        Lock.Enter();
        Errors.push_back(text ? text : "");
        Lock.Leave();
    }
    // The progress callback a handler takes (SetCallback): the status text of handle.
    static void Progress(MAILSERVICES* app, int handle, const char* text)
    {
        app->ShowAccountStatus(handle, text);
    }
};
