/*
 * Carries bytes through two strings in memory, typed_ towards the door and sent_ towards the test;
 * without carrier_ the door's calls move nothing.
 */
#include "platform/line/line_pair.h"

#include <algorithm>

namespace line {

std::size_t pair_far_end::read(std::uint8_t* buf, std::size_t max) {
    if (!carrier_) return 0;
    const std::size_t n = std::min(max, typed_.size() - typed_pos_);
    std::copy_n(typed_.data() + typed_pos_, n, buf);
    typed_pos_ += n;
    if (typed_pos_ == typed_.size()) {
        typed_.clear();
        typed_pos_ = 0;
    }
    return n;
}

std::size_t pair_far_end::write(const std::uint8_t* buf, std::size_t n) {
    // With no call the bytes go nowhere, as into a modem that hung up.
    if (!carrier_) return n;
    const std::size_t k = std::min(n, room_);
    // SIZE_MAX means no limit and is not counted down; with room 3, five bytes give 3 and the next
    // write 0.
    if (room_ != SIZE_MAX) room_ -= k;
    sent_.append(reinterpret_cast<const char*>(buf), k);
    return k;
}

void pair_far_end::set_dtr(bool on) {
    // dtr_ still holds the previous level here, so repeated drops count once.
    if (!on && dtr_ && carrier_) {
        carrier_ = false;
        ++hang_ups_;
    }
    dtr_ = on;
}

std::string pair_far_end::take_sent() {
    std::string s;
    s.swap(sent_);
    return s;
}

}  // namespace line
