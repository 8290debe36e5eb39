/*
 * Tests trimming of Unicode whitespace, UTF-8 validation and lossy repair, and runProcess, which
 * passes stdin text and environment entries to a child and returns its stdout, stderr and exit
 * code, or a start error.
 */
#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "platform/text.hpp"

using namespace kyd::platform;

TEST(Text, TrimUnicodeRemovesEveryWhiteSpaceKind) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"  Hello  ", "Hello"},
        {"\t\n Hello World \r\n", "Hello World"},
        {"\u00a0\u3000Title\u2003", "Title"},
        {"   ", ""},
        {"", ""},
        {"a b", "a b"},
    };
    for (const auto& c : cases) EXPECT_EQ(trimUnicode(c.in), c.out) << c.in;
}

TEST(Text, Utf8Validation) {
    EXPECT_TRUE(isValidUtf8("caf\xc3\xa9 \xe2\x80\x94"));
    EXPECT_FALSE(isValidUtf8("\xc3"));
    EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));  // a surrogate
    // The invalid byte 0xFF becomes U+FFFD, encoded as EF BF BD.
    EXPECT_EQ(lossyUtf8("a\xffz"), "a\xef\xbf\xbdz");
}

TEST(Process, CapturesOutputStdinAndExitCode) {
    ProcessSpec spec;
    spec.program = "sh";
    // The script reads one line from stdin, prints it with KYD_X, writes to stderr and exits 3, so
    // one run checks each captured part.
    spec.args = {"-c", "read line; echo \"out:$line:$KYD_X\"; echo err >&2; exit 3"};
    spec.env = {{"KYD_X", "x1"}};
    spec.stdinText = "hello\n";
    ProcessResult r = runProcess(spec);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "out:hello:x1\n");
    EXPECT_EQ(r.err, "err\n");
}

TEST(Process, ReportsAProgramThatCannotStart) {
    ProcessSpec spec;
    spec.program = "/nonexistent/kyd-no-such-program";
    ProcessResult r = runProcess(spec);
    EXPECT_FALSE(r.started);
    // The start error is expected to be the system's text for a missing file.
    EXPECT_EQ(r.startError, "No such file or directory");
}
