#include "libraries/wininet/response.h"

#include <algorithm>

#include "libraries/wininet/header_text.h"

namespace wininet {
namespace {

// Framing that carries no body data is bounded, so it cannot hold a read for ever.
constexpr size_t kLongestChunkExtension = 4 << 10;
constexpr size_t kLongestTrailers = 64 << 10;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "HTTP/" in any letter case, then 1.0 or 1.1 (or a bare 2 or 3), a blank and a code from 100 to 999.
bool IsStatusLine(std::string_view line, bool& http10)
{
    if (line.size() < 5 || !EqualsIgnoringCase(line.substr(0, 5), "HTTP/"))
        return false;
    std::string_view version = line.substr(5);
    if (version.size() >= 4 && IsDigit(version[0]) && version[1] == '.' && IsDigit(version[2]) && version[3] == ' ') {
        if (version[0] != '1' || (version[2] != '0' && version[2] != '1'))
            return false;
        http10 = version[2] == '0';
    } else if (!(version.size() >= 2 && (version[0] == '2' || version[0] == '3') && version[1] == ' ')) {
        return false;
    }
    int status = StatusCode(line);
    return status >= 100 && status <= 999;
}

bool HasToken(std::string_view value, std::string_view token)
{
    for (std::string_view part : SplitLines(value, ",")) {
        if (EqualsIgnoringCase(TrimSpaces(part), token))
            return true;
    }
    return false;
}

int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

HeadReader::Step HeadReader::Take(std::string_view line)
{
    // A line that begins with CR or LF ends the head, whatever else is on it.
    const bool blank = line.starts_with('\r') || line.starts_with('\n');
    if (blank)
        line = {};
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // A NUL would end the head block a caller reads as a C string.
    if (line.find('\0') != std::string_view::npos)
        return Step::Bad;
    if (!started_) {
        if (blank || !IsStatusLine(line, http10_))
            return Step::Bad;
        started_ = true;
        status_ = StatusCode(line);
        block_.assign(line);
        block_ += "\r\n";
        return Step::More;
    }
    block_.append(line);
    block_ += "\r\n";
    if (blank) {
        keepAlive_ = !connectionClose_ && (!http10_ || connectionKeepAlive_);
        return Step::Done;
    }
    // Names are read as curl reads them: the bytes before the colon exactly, so a blank before the colon or a
    // folded line names no header; curl refuses a head whose first line is folded.
    const bool folded = line.starts_with(' ') || line.starts_with('\t');
    if (folded && !sawHeaderLine_)
        return Step::Bad;
    sawHeaderLine_ = true;
    size_t colon = line.find(':');
    std::string_view name = folded || colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : TrimSpaces(line.substr(colon + 1));
    if (EqualsIgnoringCase(name, "Location")) {
        if (!location_)
            location_ = std::string(value);
    } else if (EqualsIgnoringCase(name, "Content-Length")) {
        if (value.empty() || value.size() > 18 || !std::all_of(value.begin(), value.end(), IsDigit))
            return Step::Bad;
        uint64_t length = 0;
        for (char c : value)
            length = length * 10 + static_cast<uint64_t>(c - '0');
        if (contentLength_ && *contentLength_ != length)
            return Step::Bad;
        contentLength_ = length;
    } else if (EqualsIgnoringCase(name, "Transfer-Encoding")) {
        for (std::string_view coding : SplitLines(value, ",")) {
            coding = TrimSpaces(coding);
            if (EqualsIgnoringCase(coding, "chunked"))
                chunked_ = true;
            else if (!EqualsIgnoringCase(coding, "identity"))
                return Step::Bad;  // a coding that is not undone would be taken for the body, as curl refuses it
        }
    } else if (EqualsIgnoringCase(name, "Connection")) {
        connectionClose_ = connectionClose_ || HasToken(value, "close");
        connectionKeepAlive_ = connectionKeepAlive_ || HasToken(value, "keep-alive");
    }
    return Step::More;
}

BodyFraming BodyFraming::Length(uint64_t bytes)
{
    BodyFraming framing;
    framing.state_ = bytes == 0 ? State::Done : State::Length;
    framing.left_ = bytes;
    return framing;
}

BodyFraming BodyFraming::Chunks()
{
    BodyFraming framing;
    framing.state_ = State::ChunkSize;
    return framing;
}

BodyFraming BodyFraming::UntilClose()
{
    BodyFraming framing;
    framing.state_ = State::UntilClose;
    return framing;
}

size_t BodyFraming::Consume(std::string_view input, size_t most, std::string_view& data, bool& bad)
{
    data = {};
    size_t at = 0;
    while (at < input.size() && data.empty()) {
        switch (state_) {
        case State::Done: return at;
        case State::UntilClose:
        case State::Length:
        case State::ChunkData:
            data = TakeData(input.substr(at), most);
            at += data.size();
            break;
        default:
            switch (TakeFraming(input[at])) {
            case Took::Byte: ++at; break;
            case Took::Nothing: break;
            case Took::Bad: bad = true; return at;
            }
        }
    }
    return at;
}

std::string_view BodyFraming::TakeData(std::string_view input, size_t most)
{
    uint64_t limit = state_ == State::UntilClose ? UINT64_MAX : left_;
    size_t count = static_cast<size_t>(std::min<uint64_t>({limit, input.size(), most}));
    if (state_ != State::UntilClose) {
        left_ -= count;
        if (left_ == 0)
            state_ = state_ == State::Length ? State::Done : State::ChunkDataCr;
    }
    return input.substr(0, count);
}

BodyFraming::Took BodyFraming::TakeFraming(char c)
{
    switch (state_) {
    case State::ChunkSize: return TakeChunkSize(c);
    case State::ChunkExtension:
        if (c == '\n') {
            state_ = left_ == 0 ? State::Trailer : State::ChunkData;
            trailerLineBytes_ = trailerBytes_ = extensionBytes_ = 0;
        } else if (++extensionBytes_ > kLongestChunkExtension) {
            return Took::Bad;
        }
        return Took::Byte;
    case State::ChunkDataCr:
    case State::ChunkDataLf:
        if (c == '\r' && state_ == State::ChunkDataCr) {
            state_ = State::ChunkDataLf;
        } else if (c == '\n') {
            state_ = State::ChunkSize;
            hexDigits_ = 0;
            left_ = 0;
        } else {
            return Took::Bad;
        }
        return Took::Byte;
    case State::Trailer:
        // Trailer lines are skipped up to the empty one.
        if (++trailerBytes_ > kLongestTrailers)
            return Took::Bad;
        if (c == '\n') {
            if (trailerLineBytes_ == 0)
                state_ = State::Done;
            trailerLineBytes_ = 0;
        } else if (c != '\r' || trailerLineBytes_ > 0) {
            ++trailerLineBytes_;
        }
        return Took::Byte;
    default: return Took::Nothing;
    }
}

BodyFraming::Took BodyFraming::TakeChunkSize(char c)
{
    if (int digit = HexValue(c); digit >= 0) {
        // Sixteen hex digits hold any 64-bit size.
        if (++hexDigits_ > 16)
            return Took::Bad;
        left_ = left_ * 16 + static_cast<uint64_t>(digit);
        return Took::Byte;
    }
    if (hexDigits_ == 0)
        return Took::Bad;
    state_ = State::ChunkExtension;  // the byte is the extension's
    return Took::Nothing;
}

}  // namespace wininet
