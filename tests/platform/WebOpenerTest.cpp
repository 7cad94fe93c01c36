// The web opener: only http and https addresses without control characters,
// passed to a fake "xdg-open" on PATH as its single argument, never through a shell.

#include <gtest/gtest.h>

#include <string>

#include "platform/system/WebOpener.h"
#include "tests/platform/FakeOpener.h"
#include "tests/support/TempDir.h"

namespace {

using platformtest::FakeOpener;

TEST(WebOpener, AcceptsOnlyWebSchemesWithoutControlCharacters)
{
    struct Case {
        const char* address;
        bool accepted;
    };
    // Letter case in the scheme does not matter, but the scheme must start at the first character
    // and be followed by two slashes. Shell characters such as ';' and '$(' are accepted, because
    // the address never passes through a shell. 0x7f is DEL, a control character above the range
    // below 0x20.
    const Case cases[] = {
        {"http://e.org", true},
        {"https://e.org/?a=1;touch x", true},
        {"HTTPS://E.ORG", true},
        {"hTtP://e.org/$(id)", true},
        {"file:///etc", false},
        {"javascript:", false},
        {"-h", false},
        {"", false},
        {"https:/e.org", false},
        {" https://e.org", false},
        {"https://e.org/\nx", false},
        {"https://e.org/\tx", false},
        {"https://e.org/\x7f", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(platform::system::isWebAddress(c.address), c.accepted);
    }
}

TEST(WebOpener, TheAddressIsTheOpenersOnlyArgumentAndNoShellRunsIt)
{
    FakeOpener opener;
    EXPECT_TRUE(platform::system::openWebAddress("https://e.org/?a=1;touch x"));
    EXPECT_EQ(opener.calls(), "1|https://e.org/?a=1;touch x\n");
    // A shell would have cut the address at the ';' and run "touch x", leaving this file behind.
    EXPECT_FALSE(opener.leftFile("x"));
}

TEST(WebOpener, RefusedAddressesNeverStartTheOpener)
{
    FakeOpener opener;
    for (const char* address : {"file:///etc", "javascript:", "-h", "", "https://e.org/\nx"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(platform::system::openWebAddress(address));
    }
    // One opener serves all the addresses, so an empty record covers every refusal in the loop.
    EXPECT_EQ(opener.calls(), "");
}

TEST(WebOpener, AnOpenerThatCannotStartIsAFailure)
{
    FakeOpener opener;
    // With the fake program gone there is nothing to start, and the caller must learn of it
    // through the result.
    opener.remove();
    EXPECT_FALSE(platform::system::openWebAddress("https://e.org"));
}

} // namespace
