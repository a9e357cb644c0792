// The feedback mail's recipient and server from the registered "UninstallEmail": the mail form
// is offered only for an address with "@" and a server with "."; without a value the
// publisher's own mailbox is used.
#include <gtest/gtest.h>
#include <string>
#include "setup/pageuninstall.h"
#include "tests/support/testutil.h"

using testutil::S;

TEST(SetupFeedback, TargetNeedsAtAndDot)
{
    struct { const char* registered; int usable; const char* address; const char* server; } cases[] = {
        { "fb@test.invalid;127.0.0.1", 1, "fb@test.invalid", "127.0.0.1" },
        { "fb@test.invalid;127.0.0.1:2525", 1, "fb@test.invalid", "127.0.0.1:2525" },
        { " fb@test.invalid ; mail.test.invalid ", 1, "fb@test.invalid", "mail.test.invalid" },
        { "x@y;localhost", 0, "x@y", "localhost" },
        { "nobody;mail.test.invalid", 0, "nobody", "mail.test.invalid" },
        { "fb@test.invalid", 0, "fb@test.invalid", "" },
        { ";mail.test.invalid", 0, "", "mail.test.invalid" },
    };
    for (auto& c : cases) {
        STRING address, server;
        EXPECT_EQ(SETUP::FeedbackTarget(c.registered, address, server), c.usable) << c.registered;
        EXPECT_EQ(S(address), c.address) << c.registered;
        EXPECT_EQ(S(server), c.server) << c.registered;
    }
    STRING address, server;
    EXPECT_EQ(SETUP::FeedbackTarget("", address, server), 1) << "the publisher's mailbox";
    EXPECT_NE(S(address).find('@'), std::string::npos);
}
