#include "platform/bios/bios_video.h"

#include <algorithm>

#include "platform/hw/video_memory.h"

namespace bios {

namespace {

// The service's state: the cursor of page 0 and the rings of the bell not
// yet sounded (the adapter's memory and mode are the video memory's own).
struct video_service_state {
    cursor_position cursor{};
    int bells = 0;
};
constinit video_service_state service;

// What a VGA's EGA information byte holds: bits 5-6 the 256 K of memory,
// bit 3 clear (the adapter is active), bit 1 set for a monochrome monitor.
constexpr std::uint8_t vga_information = 0x60;

int last_row() {
    return video::rows() - 1;
}

// The cursor as the teletype uses it: off-screen positions come back to the
// screen's last row or column.
void clamp_cursor() {
    service.cursor.row = std::uint8_t(std::min<int>(service.cursor.row, last_row()));
    service.cursor.column = std::uint8_t(std::min<int>(service.cursor.column, video::columns - 1));
}

void next_row() {
    if (service.cursor.row < last_row()) {
        ++service.cursor.row;
        return;
    }
    // The line that comes free takes the attribute found at the cursor.
    const std::uint8_t attr = video::get_cell(service.cursor.row, service.cursor.column).attr;
    video::scroll_up(0, 0, last_row(), video::columns - 1, 1, attr);
}

}  // namespace

void set_cursor_position(std::uint8_t row, std::uint8_t column) {
    service.cursor = {row, column};
}

cursor_position get_cursor_position() {
    return service.cursor;
}

void scroll_window_up(std::uint8_t lines, std::uint8_t attr, std::uint8_t top, std::uint8_t left,
                      std::uint8_t bottom, std::uint8_t right) {
    video::scroll_up(top, left, bottom, right, lines, attr);
}

void write_char_attr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count) {
    int row = service.cursor.row;
    int column = service.cursor.column;
    for (std::uint16_t i = 0; i < count && row <= last_row(); ++i) {
        video::put_cell(row, column, video::cell{ch, attr});
        if (++column == video::columns) {
            column = 0;
            ++row;
        }
    }
}

void teletype_output(std::uint8_t ch) {
    switch (ch) {
        case 7:
            // Rings nobody sounds (no terminal) are not counted up forever.
            if (service.bells < 1000) ++service.bells;
            return;
        case 8:
            clamp_cursor();
            if (service.cursor.column > 0) --service.cursor.column;
            return;
        case 10:
            clamp_cursor();
            next_row();
            return;
        case 13:
            clamp_cursor();
            service.cursor.column = 0;
            return;
        default:
            break;
    }
    clamp_cursor();
    const std::uint8_t attr = video::get_cell(service.cursor.row, service.cursor.column).attr;
    video::put_cell(service.cursor.row, service.cursor.column, video::cell{ch, attr});
    if (++service.cursor.column == video::columns) {
        service.cursor.column = 0;
        next_row();
    }
}

video_state get_video_mode() {
    return {video::video_mode(), std::uint8_t(video::columns), 0};
}

std::uint8_t character_generator_last_row() {
    return std::uint8_t(last_row());
}

std::uint16_t character_height() {
    // The VGA's fonts: 16 lines for 25 rows, 8 for 50; in between the 14-line
    // EGA font of 43 rows and taller screens.
    const int r = video::rows();
    if (r <= 28) return 16;
    if (r < 50) return 14;
    return 8;
}

std::uint8_t bios_data_byte(std::uint16_t offset) {
    switch (offset) {
        case 0x49:
            return video::video_mode();
        case 0x4A:
            return std::uint8_t(video::columns);
        case 0x50:
            return service.cursor.column;
        case 0x51:
            return service.cursor.row;
        case 0x84:
            return character_generator_last_row();
        case 0x85:
            return std::uint8_t(character_height());
        case bda_ega_information:
            return std::uint8_t(vga_information |
                                (video::video_mode() == video::mode_mono_text ? 0x02 : 0));
        default:
            return 0;
    }
}

bool bell_requests_pending() {
    return service.bells > 0;
}

int take_bell_requests() {
    const int n = service.bells;
    service.bells = 0;
    return n;
}

void reset_video_service() {
    service = {};
}

void video_service(cpu::registers& r) {
    const std::uint8_t ah = std::uint8_t(r.ax >> 8);
    const std::uint8_t al = std::uint8_t(r.ax);
    const auto lo = [](std::uint16_t v) { return std::uint8_t(v); };
    const auto hi = [](std::uint16_t v) { return std::uint8_t(v >> 8); };
    switch (ah) {
        case 0x02:
            if (hi(r.bx) == 0) set_cursor_position(hi(r.dx), lo(r.dx));
            break;
        case 0x03:
            if (hi(r.bx) == 0) {
                r.dx = std::uint16_t(service.cursor.row << 8 | service.cursor.column);
                r.cx = 0x0607;  // the colour adapter's underline cursor
            }
            break;
        case 0x06:
            scroll_window_up(al, hi(r.bx), hi(r.cx), lo(r.cx), hi(r.dx), lo(r.dx));
            break;
        case 0x09:
            if (hi(r.bx) == 0) write_char_attr(al, lo(r.bx), r.cx);
            break;
        case 0x0E:
            teletype_output(al);
            break;
        case 0x0F: {
            const video_state s = get_video_mode();
            r.ax = std::uint16_t(s.columns << 8 | s.mode);
            r.bx = std::uint16_t((r.bx & 0x00FF) | s.page << 8);
            break;
        }
        case 0x11:
            if (al == 0x30) {
                r.cx = character_height();
                r.dx = std::uint16_t((r.dx & 0xFF00) | character_generator_last_row());
            }
            break;
        default:
            break;
    }
}

}  // namespace bios
