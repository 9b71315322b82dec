// sablona: read a die face drawn in text on standard input and name it.
//
// The picture is three whitespace-separated rows of three cells, top row
// first, "o" a pip and ":" an empty cell.  The answer is the face value, 1
// to 6, or "unknown" for anything that is not one of the pictures below.

#include <algorithm>
#include <array>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <locale>
#include <string>
#include <string_view>
#include <tuple>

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

// A row of four characters matches no picture, and neither does a picture
// with such a row whatever follows it, so a fourth character settles the
// answer: the rest of a longer token stays unread and memory stays bounded.
constexpr int row_width = 4;

// Blank skipping and the extraction must agree on what separates rows.
constexpr std::ctype_base::mask separator = std::ctype_base::space;

}  // namespace

int main()
try {
    // Reads through the stream's own buffer rather than a stdio call for
    // every character, which is ten times slower on a long input.
    std::ios::sync_with_stdio(false);

    // The extraction skips whitespace one character at a time, at half the
    // speed of a plain loop over an array, so a long blank run is skipped
    // here a buffer at a time first.  Only peek() and the extraction read
    // from the input, so a read error ends the input for both alike.  The
    // input is read a buffer at a time, so up to a buffer past the picture
    // may be read (and given back below where the input can seek); what is
    // kept is at most four bytes of each row.
    const auto& ctype = std::use_facet<std::ctype<char>>(std::cin.getloc());
    std::streambuf* input = std::cin.rdbuf();
    std::array<char, BUFSIZ> chunk;

    std::string top;
    std::string middle;
    std::string bottom;
    for (std::string* row : {&top, &middle, &bottom}) {
        for (;;) {
            const int next = std::cin.peek();
            if (next == EOF || !ctype.is(separator, static_cast<char>(next))) {
                break;
            }
            // peek() has just left a character in the stream's buffer, so
            // readsome() takes only what that buffer holds, all of which
            // sungetc() can put back.
            const auto taken =
                std::cin.readsome(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            const char* end = chunk.data() + taken;
            const char* word = ctype.scan_not(separator, chunk.data(), end);
            for (auto rest = end - word; rest > 0; --rest) {
                input->sungetc();
            }
            // Progress is what was taken; with none (a stream without a
            // buffer, say), the extraction skips the run itself.
            if (word == chunk.data()) {
                break;
            }
        }
        std::cin >> std::setw(row_width) >> *row;
    }

    // A read that failed (a directory, a closed descriptor, a non-blocking
    // input with nothing in it yet) left the picture unread, not blank: the
    // answer is "unknown" and the status says the input could not be read.
    const bool unread = std::cin.bad();

    // A seekable input is left just past the last byte the rows took, as
    // head(1) leaves it, so that the next reader of the file starts there:
    // the position the buffer has reached, less what it holds unread.  On a
    // pipe or a terminal the position cannot be had, and nothing is done.
    const std::streampos taken = input->pubseekoff(0, std::ios::cur, std::ios::in);
    if (!unread && taken != std::streampos(-1)) {
        input->pubseekpos(taken, std::ios::in);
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
} catch (...) {
    // Only the library throws, and only before the answer is written
    // (std::bad_alloc under a memory limit): no answer, status 1, and
    // nothing on standard error from the runtime's terminate handler.
    return 1;
}
