// sablona: read a die face drawn in text on standard input and name it.
//
// The picture is three whitespace-separated rows of three cells, top row
// first, "o" a pip and ":" an empty cell.  The answer is the face value, 1
// to 6, or "unknown" for anything that is not one of the pictures below.

// A 64-bit off_t on 32-bit systems too: the seek back over the buffer
// takes a 64-bit distance, and past 2 GiB a 32-bit lseek() reports a
// failure.  Before the first header, which fixes it.
#define _FILE_OFFSET_BITS 64  // NOLINT(bugprone-reserved-identifier): the C library's own switch

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <locale>
#include <string>
#include <string_view>
#include <tuple>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr std::string_view blank = ":::";
constexpr std::string_view centre = ":o:";
constexpr std::string_view left = "o::";
constexpr std::string_view right = "::o";
constexpr std::string_view sides = "o:o";
constexpr std::string_view full = "ooo";

constexpr std::string_view unknown = "unknown";

// Every picture a face shows under a quarter turn or a mirror image.  Whole
// rows are compared, never pips counted, so three pips in a row is no 3.
// clang-format off
constexpr std::tuple<std::string_view, std::string_view, std::string_view, int> pictures[] = {
    // top    middle  bottom  face
    {blank,   centre, blank,  1},
    {left,    blank,  right,  2},
    {right,   blank,  left,   2},
    {left,    centre, right,  3},
    {right,   centre, left,   3},
    {sides,   blank,  sides,  4},
    {sides,   centre, sides,  5},
    {sides,   sides,  sides,  6},
    {full,    blank,  full,   6},
};
// clang-format on

// No picture has a row of four characters or more, so the first four bytes
// of a word settle the row it is: the rest of the word is read and dropped,
// and memory stays bounded however long the word is.
constexpr std::size_t row_width = 4;

// What separates rows: the classic locale's six whitespace characters.
constexpr std::ctype_base::mask separator = std::ctype_base::space;

// glibc's BUFSIZ, named here since Windows' C runtime has 512 and WASI's
// 1024, which would make eight or sixteen reads of every glibc one.
constexpr std::size_t buffer_size = 8192;

// Descriptor 0 as bytes, read and seeked from where reading has got to.
#ifdef _WIN32
// _read() counts in an unsigned int; _lseeki64() is the C runtime's own
// 64-bit seek, whatever width off_t has.
long long read_input(char* into, std::size_t size)
{
    return _read(0, into, static_cast<unsigned>(size));
}
long long seek_input(long long distance) { return _lseeki64(0, distance, SEEK_CUR); }
#else
// A read that a signal interrupted before any byte came (a socket with a
// receive timeout, stopped and continued, say) is made again: the input
// has not failed.
long long read_input(char* into, std::size_t size)
{
    ssize_t got = 0;
    do {
        got = ::read(0, into, size);
    } while (got < 0 && errno == EINTR);
    return got;
}
long long seek_input(long long distance) { return ::lseek(0, distance, SEEK_CUR); }
#endif

// std::cin reads descriptor 0 through this buffer, a read() at a time,
// whatever the C++ library.  LLVM's own std::cin has no buffer: every byte
// comes from stdio through two calls into the library, one to look at it
// and one to take it, about 460 instructions a byte in all, and the standard
// library has no buffer over a descriptor to give it instead, short of
// opening a file.
struct descriptor_buffer : std::streambuf {
    std::array<char, buffer_size> buffer{};
    bool failed = false;

    // A read that fails is noted here and ends the input, rather than
    // thrown for the istream call to turn into badbit: a WASI build has
    // no exceptions, and this way every build takes the same path.
    int_type underflow() override
    {
        const long long got = read_input(buffer.data(), buffer.size());
        if (got < 0) {
            failed = true;
            return traits_type::eof();
        }
        setg(buffer.data(), buffer.data(), buffer.data() + got);
        return got == 0 ? traits_type::eof() : traits_type::to_int_type(buffer[0]);
    }

    // Only a move from where reading has got to: the descriptor is past
    // what the buffer holds unread, so it goes back over that, and the
    // buffer is emptied.  -1 when the input cannot seek.
    pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode /*which*/) override
    {
        if (dir != std::ios::cur) {
            return {off_type(-1)};
        }
        const long long offset = seek_input(off - (egptr() - gptr()));
        if (offset == -1) {
            return {off_type(-1)};
        }
        setg(buffer.data(), buffer.data(), buffer.data());
        return {offset};
    }
};

}  // namespace

// Where the C++ library has exceptions, whatever it throws (std::bad_alloc
// under a memory limit) ends the run with status 1; a WASI build has none,
// and a failed allocation there traps.
#if defined(__cpp_exceptions)
#define SABLONA_CATCHES 1
#else
#define SABLONA_CATCHES 0
#endif

int main()
#if SABLONA_CATCHES
try
#endif
{
#ifdef _WIN32
    // Windows' C runtime reads and writes descriptors in text mode unless
    // told otherwise, ending the input at 0x1A, dropping a CR before a
    // line feed and writing CRLF.  Bytes in, bytes out, as on Linux: the
    // same answer for every input, and the same LF-ended line that a
    // script comparing output expects.  A closed descriptor fails here and
    // again where it is read or written, which reports it.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
#endif
    // std::cin still points here once main has returned, but nothing reads
    // it then.
    descriptor_buffer descriptor;
    std::cin.rdbuf(&descriptor);
    // Nothing is written until the input has been read, so the reads need
    // not flush standard output first, as a tied stream has every read do.
    std::cin.tie(nullptr);

    // Rows are whole words, read a buffer at a time: a run of separators
    // or of word bytes is taken as far as the buffer holds it and
    // scanned, and what lies past the run's end is given back.  So a word
    // of any length, or a blank run, costs a scan and a copy a byte, and
    // reading stops at the first separator after the third word.  A word
    // ends only at a separator or at the end of the input: one that never
    // ends is read until it does.
    const auto& ctype = std::use_facet<std::ctype<char>>(std::cin.getloc());
    std::streambuf* input = &descriptor;
    std::array<char, buffer_size> chunk;

    // take(blanks, row, keep): takes the run of separators (blanks) or of
    // word bytes at the head of the input, appending its first bytes to row
    // until it holds keep.  peek() is the only call here that waits for
    // input, so a read error ends the run as the end of the input does.
    const auto take = [&](bool blanks, std::string& row, std::size_t keep) {
        for (int next = std::cin.peek();
             next != EOF && ctype.is(separator, static_cast<char>(next)) == blanks;
             next = std::cin.peek()) {
            // peek() has just left a byte in the buffer, so readsome() takes
            // only what the buffer holds, all of which sungetc() can put back.
            auto taken =
                std::cin.readsome(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            if (taken == 0) {
                // Never so after peek(), but should readsome() take nothing,
                // take the byte peek() saw, so that every turn of the loop
                // makes progress.
                chunk[0] = static_cast<char>(input->sbumpc());
                taken = 1;
            }
            // chunk[0] is the byte peek() saw, part of the run, so stop lies
            // past it and the loop never spins in place.
            const char* end = chunk.data() + taken;
            const char* stop = blanks ? ctype.scan_not(separator, chunk.data(), end)
                                      : ctype.scan_is(separator, chunk.data(), end);
            // row never holds more than keep, so keep - row.size() cannot wrap.
            row.append(chunk.data(),
                       std::min(static_cast<std::size_t>(stop - chunk.data()), keep - row.size()));
            for (auto rest = end - stop; rest > 0; --rest) {
                input->sungetc();
            }
        }
    };

    std::string top;
    std::string middle;
    std::string bottom;
    std::string skipped;  // takes none of a blank run
    for (std::string* row : {&top, &middle, &bottom}) {
        take(true, skipped, 0);
        take(false, *row, row_width);
    }

    // A read that failed (a directory, a closed descriptor, a non-blocking
    // input with nothing in it yet) left the picture unread, not blank: the
    // answer is "unknown" and the status says the input could not be read.
    const bool unread = std::cin.bad() || descriptor.failed;

    // A seekable input is left just past the third word, the separator
    // after it unread, as head(1) leaves a file, so that the next reader
    // starts there: the descriptor goes back over what the buffer holds
    // unread.  A pipe or a terminal cannot seek, and nothing is done.
    if (!unread) {
        input->pubseekoff(0, std::ios::cur, std::ios::in);
    }

    const auto* picture =
        std::find_if(std::begin(pictures), std::end(pictures), [&](const auto& candidate) {
            return std::get<0>(candidate) == top && std::get<1>(candidate) == middle
                   && std::get<2>(candidate) == bottom;
        });
    if (!unread && picture != std::end(pictures)) {
        std::cout << std::get<3>(*picture) << '\n';
    } else {
        std::cout << unknown << '\n';
    }

    // An answer that cannot be written (a full disk, a closed standard
    // output) must not pass for success, so flush here where it shows.
    return std::cout.flush() && !unread ? 0 : 1;
}
#if SABLONA_CATCHES
catch (...) {
    // Whatever throws does so before the answer is written: no answer,
    // status 1, and nothing on standard error from the runtime's terminate
    // handler.
    return 1;
}
#endif
