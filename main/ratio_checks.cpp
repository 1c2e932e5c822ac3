#include "main/ratio_checks.h"

#include <string_view>

#include "kit/display/display_file.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/users_sys.h"
#include "kit/support/reals.h"
#include "kit/support/texts.h"
#include "main/ratio_config.h"

ratio_checks_state ratios;

void reset_ratio_checks() {
    ratios = {};
}

namespace {

constexpr std::string_view no_messages =
    "            @X8CCan't calculate ratio!  @X0EPlease write a message first.";
constexpr std::string_view no_uploads =
    "            @X8CCan't calculate ratio!  @X0EPlease upload a file first.";

// The old program truncated its reals through PCBoard's 8-byte BASIC real;
// the round trip is exact, so this is plain truncation toward zero, and a
// value beyond 32 bits is run-time error 207.
std::int32_t truncated(real48 r) {
    return double_to_long(real_to_double(r));
}

// Byte counts are 32-bit two's complement and wrap silently.
std::int32_t wrap(std::uint32_t v) {
    return static_cast<std::int32_t>(v);
}
std::int32_t wrapping_mul(std::int32_t a, std::int32_t b) {
    return wrap(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
    return wrap(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
std::int32_t wrapping_neg(std::int32_t a) {
    return wrap(0u - static_cast<std::uint32_t>(a));
}

std::string without_leading_blanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return std::string(text);
}

}  // namespace

void enforce_ratios() {
    macros.param_4 = real_text(ratio_cfg.ratio_level.byte_ratio, 3, 2);
    macros.param_3 = real_text(ratio_cfg.ratio_level.file_ratio, 3, 2);
    macros.param_2 = real_text(ratio_cfg.ratio_level.message_ratio, 3, 2);
    macros.param_8s = basic_single{};
    ratios.ratio_run = ratio_run_values{};
    ratios.ratio_run.byte_ratio = without_leading_blanks(macros.param_4.view());
    ratios.ratio_run.file_ratio = without_leading_blanks(macros.param_3.view());
    ratios.ratio_run.message_ratio = without_leading_blanks(macros.param_2.view());

    check_message_ratio();
    check_file_ratio();
    if (!ratios.message_ratio_exceeded && !ratios.file_ratio_exceeded) {
        compute_byte_allowance();
    } else {
        // The allowance is withheld; ps_daily_k keeps PCBoard's value.
        usersys.users_sys_rec.us_bytes_today.set(0);
    }

    save_pcboard_sys();
    save_users_sys();
}

void check_message_ratio() {
    if (ratio_cfg.ratio_level.message_ratio == real48()) {
        ratios.message_ratio_exceeded = false;
        return;
    }
    const std::int32_t messages = usersys.users_sys_rec.us_messages.get();
    if (messages == 0) {
        display_line(no_messages);
        ratios.message_ratio_exceeded = true;
        return;
    }
    const real48 q =
        real48::from_long(usersys.users_sys_rec.us_calls.get()) / real48::from_long(messages);
    ratios.message_ratio_exceeded = q > ratio_cfg.ratio_level.message_ratio;
    if (ratios.message_ratio_exceeded) display_file(ratio_cfg.message_ratio_display_file);
}

void check_file_ratio() {
    if (ratio_cfg.ratio_level.file_ratio == real48()) {
        ratios.file_ratio_exceeded = false;
        return;
    }
    const std::int16_t uploads = usersys.users_sys_rec.us_uploads.get();
    if (uploads == 0) {
        display_line(no_uploads);
        ratios.file_ratio_exceeded = true;
        return;
    }
    const real48 q =
        real48::from_long(usersys.users_sys_rec.us_downloads.get()) / real48::from_long(uploads);
    ratios.file_ratio_exceeded = q > ratio_cfg.ratio_level.file_ratio;
    if (ratios.file_ratio_exceeded) display_file(ratio_cfg.file_ratio_display_file);
}

void compute_byte_allowance() {
    const std::int32_t bytes_today = usersys.users_sys_rec.us_bytes_today.get();
    if (ratio_cfg.ratio_level.byte_ratio == real48()) {
        // Not enforced: the cap, or whatever credit is left from an earlier
        // call (the write-back below then leaves the counter as it was). The
        // cap does not apply to a credit.
        if (bytes_today == 0) {
            ratios.download_allowance = truncated(ratio_cfg.ratio_level.max_allowance);
        } else {
            ratios.download_allowance = wrapping_neg(bytes_today);
        }
    } else {
        const std::int32_t bytes_up = usersys.users_sys_rec.us_bytes_up.get();
        const std::int32_t product =
            wrapping_mul(truncated(ratio_cfg.ratio_level.byte_ratio), bytes_up);
        ratios.download_allowance =
            wrapping_sub(product, usersys.users_sys_rec.us_bytes_down.get());
        // A product that came out negative for a positive upload count has
        // overflowed: the caller has uploaded more than any cap.
        if (product < 0 && bytes_up > 0)
            ratios.download_allowance = truncated(ratio_cfg.ratio_level.max_allowance);
        const std::int32_t cap = truncated(ratio_cfg.ratio_level.max_allowance);
        if (cap < ratios.download_allowance) ratios.download_allowance = cap;
    }

    const std::int32_t k = ratios.download_allowance / 1024;  // toward zero
    const auto daily_k = static_cast<std::int16_t>(static_cast<std::uint16_t>(k & 0xFFFF));
    // Kept before the display file, which the end of the call may cut short.
    ratios.ratio_run.allowance_computed = true;
    ratios.ratio_run.allowance_k = daily_k;
    macros.param_8s = long_to_single(k);
    // Shown before ps_daily_k changes: its macros still show PCBoard's old
    // limit, while $8S$ shows the new allowance.
    display_file(ratio_cfg.allowance_display_file);

    pcbsys.pcbsys_rec.ps_daily_k.set(daily_k);
    usersys.users_sys_rec.us_bytes_today.set(wrapping_neg(ratios.download_allowance));
}
