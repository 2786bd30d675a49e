// Reading a response: its head line by line, and its body as its framing says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wininet {

// One response head as it arrives, line by line.
class HeadReader {
public:
    enum class Step { More, Done, Bad };

    // One line with its LF.
    Step Take(std::string_view line);

    int Status() const { return status_; }
    bool Interim() const { return status_ / 100 == 1; }
    // The lines as read, each ending in CR LF, and the empty line.
    const std::string& Block() const { return block_; }
    const std::optional<std::string>& Location() const { return location_; }
    std::optional<uint64_t> ContentLength() const { return contentLength_; }
    bool Chunked() const { return chunked_; }
    // The connection may carry another request once this response is read.
    bool KeepsAlive() const { return keepAlive_; }

private:
    std::string block_;
    bool started_ = false;
    bool sawHeaderLine_ = false;
    int status_ = 0;
    bool http10_ = false;
    std::optional<std::string> location_;
    std::optional<uint64_t> contentLength_;
    bool chunked_ = false;
    bool keepAlive_ = true;
    bool connectionClose_ = false;
    bool connectionKeepAlive_ = false;
};

// How a body ends: after so many bytes, in chunks, when the connection closes, or at once.
class BodyFraming {
public:
    static BodyFraming Length(uint64_t bytes);
    static BodyFraming Chunks();
    static BodyFraming UntilClose();
    static BodyFraming None() { return Length(0); }

    // Takes framing bytes from `input` and points `data` at no more than `most` body bytes inside it;
    // returns how many input bytes were used. `bad` on a broken chunk.
    size_t Consume(std::string_view input, size_t most, std::string_view& data, bool& bad);

    bool Complete() const { return state_ == State::Done; }
    bool EndsAtClose() const { return state_ == State::UntilClose; }

private:
    enum class State { Length, ChunkSize, ChunkExtension, ChunkData, ChunkDataCr, ChunkDataLf, Trailer, Done,
                       UntilClose };

    // What one framing byte did: used, left for the state it moved to, or broke the chunks.
    enum class Took { Byte, Nothing, Bad };

    // The body bytes at the front of `input` the framing allows, no more than `most`.
    std::string_view TakeData(std::string_view input, size_t most);
    Took TakeFraming(char c);
    Took TakeChunkSize(char c);

    State state_ = State::Done;
    uint64_t left_ = 0;
    int hexDigits_ = 0;
    size_t trailerLineBytes_ = 0;
    size_t trailerBytes_ = 0;
    size_t extensionBytes_ = 0;
};

}  // namespace wininet
