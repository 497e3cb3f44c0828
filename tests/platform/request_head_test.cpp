// The request head reader: the same verdict whether a head comes whole or a
// byte at a time, and a refusal as soon as the offending line is in.
#include "platform/request_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tevlo {
namespace {

// Status stays -1 when the text runs out before the reader reaches a verdict.
struct Outcome {
    int status = -1;             // 0: the head ended; -1: still unfinished
    std::size_t consumed = 0;    // bytes given before the verdict
    std::vector<std::string> lines;  // "METHOD target" and "name=value"
};

// Feeds `text` in pieces of `piece` bytes until a verdict.
Outcome read_head(const std::string& text, std::size_t piece, const HeadCaps& caps = {}) {
    using Step = RequestHeadReader::Step;
    // `got` grows by one piece per round and is passed whole on every call, so the reader keeps
    // its own place in it; next is called until it asks for more bytes.
    RequestHeadReader reader(caps);
    Outcome out;
    std::string got;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = std::min(piece, text.size() - at);
        got.append(text, at, n);
        at += n;
        for (;;) {
            const Step step = reader.next(got);
            if (step == Step::More) break;
            if (step == Step::RequestLine) out.lines.push_back(std::string(reader.method()) + " " + std::string(reader.target()));
            if (step == Step::Header) out.lines.push_back(std::string(reader.name()) + "=" + std::string(reader.value()));
            if (step == Step::End || step == Step::Refused) {
                out.status = step == Step::End ? 0 : reader.refusal().status;
                out.consumed = got.size();
                if (step == Step::End) {
                    // On End, the reader's size is the head up to and including the blank line;
                    // bytes after it, such as a body, are not counted.
                    EXPECT_EQ(reader.size(), text.find("\r\n\r\n") + 4);
                }
                return out;
            }
        }
    }
    return out;
}

TEST(RequestHead, VerdictsHoldWholeOrByteByByte) {
    struct Case {
        const char* what;
        std::string text;
        int status;
    };
    const std::string line = "POST /invoke/x?a=b HTTP/1.1\r\n";
    const std::vector<Case> cases = {
        {"plain", line + "Host: h\r\nContent-Length: 2\r\n\r\n{}", 0},
        {"chunked", line + "Transfer-Encoding: Chunked\r\n\r\n", 0},
        {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", 0},
        {"two lengths", line + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n", 400},
        {"length and chunked", line + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"chunked and length", line + "Transfer-Encoding: chunked\r\ncontent-length: 2\r\n\r\n", 400},
        {"length abc", line + "Content-Length: abc\r\n\r\n", 400},
        {"length with blank inside", line + "Content-Length: 1 2\r\n\r\n", 400},
        {"two codings", line + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"unknown version", "GET / HTTP/2.0\r\n\r\n", 400},
        {"lower-case method", "get / HTTP/1.1\r\n\r\n", 400},
        {"blank in the address", "GET /a b HTTP/1.1\r\n\r\n", 400},
        {"empty line first", "\r\nGET / HTTP/1.1\r\n\r\n", 400},
        {"bare CR inside a value", line + "X: a\rb\r\n\r\n", 400},
        {"name with a blank", line + "Host : h\r\n\r\n", 400},
        {"address too long", "GET /" + std::string(8200, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"line too long", line + "X: " + std::string(8200, 'a') + "\r\n\r\n", 431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome whole = read_head(c.text, c.text.size());
        const Outcome bytes = read_head(c.text, 1);
        EXPECT_EQ(whole.status, c.status);
        EXPECT_EQ(bytes.status, c.status);
        EXPECT_EQ(whole.lines, bytes.lines);
    }
}

TEST(RequestHead, LinesComeOutTrimmedAndInOrder) {
    // Blanks and tabs around a value are trimmed, an empty value is allowed, and the bytes after
    // the blank line are left unread; 3-byte pieces split lines mid-way.
    const Outcome out = read_head("GET /?token=x HTTP/1.1\r\nHost:  127.0.0.1:9 \t\r\nX-Empty:\r\n\r\nrest", 3);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"GET /?token=x", "Host=127.0.0.1:9", "X-Empty="}));
}

TEST(RequestHead, CapsCutAFloodAsSoonAsItPassesThem) {
    HeadCaps caps;
    caps.max_headers = 100;
    caps.max_bytes = 4096;
    std::string flood = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 10'000; ++i) flood += "a: b\r\n";
    // The 101st header line is refused, with nothing after it read.
    const Outcome many = read_head(flood, 1, caps);
    EXPECT_EQ(many.status, 431);
    EXPECT_EQ(many.consumed, 16u + 101 * 6);

    std::string big = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 50; ++i) big += "X-Big: " + std::string(200, 'b') + "\r\n";
    const Outcome large = read_head(big, 1, caps);
    EXPECT_EQ(large.status, 431);
    // With a 4096-byte cap the refusal comes on byte 4097, in the middle of a header line, without
    // waiting for that line to end.
    EXPECT_EQ(large.consumed, 4097u);
}

// Only ASCII digits count, leading zeros are allowed, and the value must fit in 64 bits:
// 18446744073709551615 passes, one more overflows. Signs, blanks, dots, hex and the empty string
// fail.
TEST(RequestHead, ContentLengthIsDigitsWithin64Bits) {
    for (const char* ok : {"0", "7", "18446744073709551615", "00012"}) EXPECT_TRUE(is_content_length(ok)) << ok;
    for (const char* bad : {"", "abc", "-1", "+1", "1.5", "0x10", "18446744073709551616", " 1", "1 "})
        EXPECT_FALSE(is_content_length(bad)) << bad;
}

}  // namespace
}  // namespace tevlo
