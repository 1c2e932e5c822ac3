/*
 * Keeps the text screen as an array of character and attribute cells, and tracks which rows a
 * redraw still has to cover. Writers clip to the screen, change cells through at(), which maps a
 * screen row to its memory row, and widen a single dirty span. A redraw reads that span and the
 * cells, then calls clear_dirty. Everything works on one shared state with no locking, so callers
 * must keep their calls from overlapping.
 */
#include "platform/hw/video_memory.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace video {

// Rows move with memmove.
static_assert(std::is_trivially_copyable_v<cell>);

namespace {

// The adapter's memory and mode: 25 rows of blanks in colour text mode at
// power-on, all of them still to be drawn.
struct video_memory_state {
    // Sized for the tallest screen, so changing the row count needs no allocation; rows at or past
    // row_count are not shown.
    std::array<cell, columns * max_rows> memory{};
    int row_count = default_rows;
    std::uint8_t mode = mode_colour_text;
    // The rows changed since the last redraw; first > last when none.
    int dirty_first = 0;
    int dirty_last = default_rows - 1;
    // The memory row that shows as screen row 0: a scroll of whole rows
    // turns the rows over instead of moving them. Each row's cells lie
    // together.
    int first_row = 0;
};
// Constant initialisation makes the screen usable even from other files' static constructors.
constinit video_memory_state vram;

int clamp_rows(int n) {
    return std::clamp(n, min_rows, max_rows);
}

bool on_screen(int row, int column) {
    return row >= 0 && row < vram.row_count && column >= 0 && column < columns;
}

// The row must already be on the screen. Both row and first_row are below row_count, so one
// subtraction is enough to wrap: with 25 rows and first_row 3, screen row 23 gives 26, which is
// memory row 1.
cell& at(int row, int column) {
    int r = row + vram.first_row;
    if (r >= vram.row_count) r -= vram.row_count;
    return vram.memory[std::size_t(r) * columns + column];
}

// count copies of c from to on, four cells to a store.
void fill_cells(cell* to, std::size_t count, cell c) {
    cell four[4] = {c, c, c, c};
    std::uint64_t pattern = 0;
    static_assert(sizeof four == sizeof pattern);
    std::memcpy(&pattern, four, sizeof pattern);
    std::size_t k = 0;
    // For a count of 10, two stores cover eight cells and the loop below writes the last two.
    for (; k + 4 <= count; k += 4)
        std::memcpy(static_cast<void*>(to + k), &pattern, sizeof pattern);
    for (; k < count; ++k) to[k] = c;
}

}  // namespace

// The setting wins if it is a plain decimal number, with spaces allowed around it. Otherwise a
// positive terminal height is used, then the default. A number out of range is clamped, not
// rejected.
int rows_from_setting(const char* kestrel_rows, int terminal_rows) {
    if (kestrel_rows != nullptr && *kestrel_rows != '\0') {
        long n = 0;
        const char* p = kestrel_rows;
        while (*p == ' ') ++p;
        bool digits = false;
        while (*p >= '0' && *p <= '9') {
            // Digits stop counting once n reaches 1000, so n stays at 9999 or below and a long
            // string of digits cannot overflow.
            if (n < 1000) n = n * 10 + (*p - '0');
            digits = true;
            ++p;
        }
        while (*p == ' ') ++p;
        if (digits && *p == '\0') return clamp_rows(int(n));
    }
    if (terminal_rows > 0) return clamp_rows(terminal_rows);
    return default_rows;
}

int rows() {
    return vram.row_count;
}

// Clears the screen as well: the wrap in at() depends on row_count, so the old rows would no
// longer be found in their places.
void set_rows(int n) {
    vram.row_count = clamp_rows(n);
    vram.first_row = 0;
    vram.memory.fill(cell{});
    mark_all_dirty();
}

std::uint8_t video_mode() {
    return vram.mode;
}

void set_video_mode(std::uint8_t m) {
    vram.mode = m == mode_mono_text ? mode_mono_text : mode_colour_text;
    mark_all_dirty();
}

cell get_cell(int row, int column) {
    return on_screen(row, column) ? at(row, column) : cell{};
}

void put_cell(int row, int column, cell c) {
    if (!on_screen(row, column)) return;
    at(row, column) = c;
    mark_dirty(row, row);
}

void put_cells(int row, int column, const char* chars, std::size_t count, std::uint8_t attr) {
    if (row < 0 || row >= vram.row_count || count == 0) return;
    // The part on the screen: columns first..last of the run.
    const std::int64_t start = column;
    // Done in 64 bits so that negating the column cannot overflow. A run of 10 at column -3 has
    // first = 3, so chars[3] lands in column 0.
    const std::int64_t first = std::max<std::int64_t>(0, -start);
    const std::int64_t last = std::min<std::int64_t>(std::int64_t(count), columns - start);
    if (first >= last) return;
    cell* const to = &at(row, 0);
    std::int64_t k = first;
#if defined(__SSE2__)
    // Sixteen cells at a time: each character beside the attribute.
    static_assert(sizeof(cell) == 2 && offsetof(cell, ch) == 0 && offsetof(cell, attr) == 1);
    const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
    for (; k + 16 <= last; k += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + k));
        auto* const d = reinterpret_cast<__m128i*>(to + std::size_t(start + k));
        _mm_storeu_si128(d, _mm_unpacklo_epi8(c, attrs));
        _mm_storeu_si128(d + 1, _mm_unpackhi_epi8(c, attrs));
    }
#endif
    for (; k < last; ++k) to[std::size_t(start + k)] = cell{std::uint8_t(chars[k]), attr};
    // Skips the call when the row is already in the span. The empty span 1..0 left by clear_dirty
    // still marks every row, since a row is either below 1 or above 0.
    if (row < vram.dirty_first || row > vram.dirty_last) mark_dirty(row, row);
}

void fill(int top, int left, int bottom, int right, cell c) {
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, vram.row_count - 1);
    right = std::min(right, columns - 1);
    if (top > bottom || left > right) return;
    const std::size_t width = std::size_t(right - left + 1);
    for (int r = top; r <= bottom; ++r) fill_cells(&at(r, left), width, c);
    mark_dirty(top, bottom);
}

void scroll_up(int top, int left, int bottom, int right, int lines, std::uint8_t attr) {
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, vram.row_count - 1);
    right = std::min(right, columns - 1);
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    // A count that is not positive, or that leaves no row to keep, blanks the whole block.
    if (lines <= 0 || lines >= height) {
        fill(top, left, bottom, right, cell{blank_char, attr});
        return;
    }
    const std::size_t width = std::size_t(right - left + 1);
    const int outside = vram.row_count - height;
    // Scrolling rows 0 to 23 of 25 by one has outside = 1, and 2 < 23, so the screen is turned and
    // only row 24 is saved and restored.
    if (width == std::size_t(columns) && 2 * outside < height - lines) {
        // The whole screen turns over by the lines; the rows outside the
        // block (fewer than those that would move) are put back in place.
        constexpr std::size_t row_bytes = sizeof(cell) * columns;
        std::uint8_t kept_rows[row_bytes * max_rows];
        const auto outside_rows = [&](auto&& each) {
            std::size_t k = 0;
            for (int r = 0; r < top; ++r, k += row_bytes) each(r, kept_rows + k);
            for (int r = bottom + 1; r < vram.row_count; ++r, k += row_bytes)
                each(r, kept_rows + k);
        };
        // Must run before first_row changes, because at() then finds the same screen rows
        // elsewhere in memory.
        outside_rows([](int r, std::uint8_t* to) { std::memcpy(to, &at(r, 0), row_bytes); });
        vram.first_row = (vram.first_row + lines) % vram.row_count;
        outside_rows([](int r, const std::uint8_t* from) {
            std::memcpy(static_cast<void*>(&at(r, 0)), from, row_bytes);
        });
    } else {
        // Goes from the top down, so each row is read before it is overwritten.
        for (int r = top; r + lines <= bottom; ++r)
            std::memmove(static_cast<void*>(&at(r, left)), &at(r + lines, left),
                         width * sizeof(cell));
    }
    // After a turn these rows hold what wrapped round from the top, so they need blanking on both
    // paths.
    fill(bottom - lines + 1, left, bottom, right, cell{blank_char, attr});
    mark_dirty(top, bottom);
}

bool dirty() {
    return vram.dirty_first <= vram.dirty_last;
}
int first_dirty_row() {
    return vram.dirty_first;
}
int last_dirty_row() {
    return vram.dirty_last;
}

// Keeps one span, so rows between two changes count as dirty too: 2..3 plus row 10 becomes 2..10.
void mark_dirty(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, vram.row_count - 1);
    if (first > last) return;
    if (dirty()) {
        vram.dirty_first = std::min(vram.dirty_first, first);
        vram.dirty_last = std::max(vram.dirty_last, last);
    } else {
        vram.dirty_first = first;
        vram.dirty_last = last;
    }
}

void mark_all_dirty() {
    vram.dirty_first = 0;
    vram.dirty_last = vram.row_count - 1;
}

void clear_dirty() {
    vram.dirty_first = 1;
    vram.dirty_last = 0;
}

void reset_video_memory() {
    vram = {};
}

std::string dump_row(int row) {
    if (row < 0 || row >= vram.row_count) return {};
    std::string s;
    s.reserve(columns);
    for (int col = 0; col < columns; ++col) {
        const std::uint8_t ch = at(row, col).ch;
        s += char(ch == 0 ? ' ' : ch);
    }
    // On a blank row the search gives npos, and adding 1 wraps to 0, so the whole string is
    // erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::string dump_text() {
    std::string s;
    for (int r = 0; r < vram.row_count; ++r) {
        if (r) s += '\n';
        s += dump_row(r);
    }
    return s;
}

std::string dump_attributes() {
    constexpr const char* hex = "0123456789ABCDEF";
    std::string s;
    s.reserve(std::size_t(vram.row_count) * (columns * 2 + 1));
    for (int r = 0; r < vram.row_count; ++r) {
        if (r) s += '\n';
        for (int col = 0; col < columns; ++col) {
            const std::uint8_t a = at(r, col).attr;
            s += hex[a >> 4];
            s += hex[a & 15];
        }
    }
    return s;
}

}  // namespace video
