// The head of an HTTP request (request line and header lines), taken apart
// as its bytes arrive: under caps on line length, header count and total
// size, and with strict message framing, so that a refusal never waits for
// the rest of the head and nothing past the caps is kept.
#pragma once

#include <cstddef>
#include <string_view>

namespace tevlo {

struct HeadCaps {
    std::size_t max_request_line = 8192;  // with its line end
    std::size_t max_header_line = 8192;   // with its line end
    std::size_t max_headers = 100;
    std::size_t max_bytes = 64 * 1024;  // the whole head, blank line included
};

struct HeadRefusal {
    int status = 0;  // 400, 414 or 431
    std::string_view text;
};

class RequestHeadReader {
public:
    enum class Step {
        More,         // the bytes end inside the head
        RequestLine,  // method() and target() are set
        Header,       // name() and value() are set (value without surrounding blanks)
        End,          // the head is complete: size() bytes, blank line included
        Refused,      // refusal() says why; the reader stays refused
    };

    explicit RequestHeadReader(const HeadCaps& caps) : caps_(caps) {}

    // Scans `bytes`, everything received so far since the head began (it
    // only ever grows at its end), from where the previous call stopped.
    // The views set by a step point into `bytes`.
    Step next(std::string_view bytes);

    std::string_view method() const { return a_; }
    std::string_view target() const { return b_; }
    std::string_view name() const { return a_; }
    std::string_view value() const { return b_; }
    std::size_t size() const { return pos_; }
    const HeadRefusal& refusal() const { return refusal_; }

private:
    Step refuse(int status, std::string_view text);
    Step request_line(std::string_view line);
    Step header_line(std::string_view line);

    HeadCaps caps_;
    std::size_t pos_ = 0;  // where the next line starts
    std::size_t headers_ = 0;
    bool seen_request_line_ = false;
    bool done_ = false;
    bool content_length_ = false;
    bool chunked_ = false;
    std::string_view a_, b_;
    HeadRefusal refusal_;
};

// Whether `text` is a Content-Length value: decimal digits only, no sign or
// blank, within 64 bits.
bool is_content_length(std::string_view text);

}  // namespace tevlo
