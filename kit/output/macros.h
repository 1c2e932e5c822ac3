// Macro substitution: the fixed names of the macro table ("$FIRST$",
// "@TIMELEFT@", ...) and the @X colour codes in a text become the caller's
// data, the door's message parameters, colour sequences and fixed texts, or
// perform a small action ("@WAIT@", "@MORE@", "@BEEP@"). Names are matched
// exactly as written; any other text with dollar or at signs passes unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kit/support/reals.h"
#include "platform/rt/pstring.h"

// The message-base figures that "$MSGCOUNT$" and "$LASTMSGNO$" show. This
// program keeps no message base, so nothing fills them after the start-up
// step has cleared them.
struct macro_msg_base {
    basic_single msg_count{};
    std::int32_t last_msg_number = 0;
};

// What the macros show besides the caller's data: the message parameters and
// the message-base figures.
struct macro_state {
    // The message parameters, shown by "$2$" to "$8S$". The routine that
    // shows or raises a text puts in the ones the text names (message_params
    // below); a unit whose own figures they are (the ratio checks) sets them
    // for the display files that show them later. Setting one has no other
    // effect.
    pstring<128> param_2;
    pstring<128> param_3;
    pstring<128> param_4;
    std::uint16_t param_5w = 0;
    std::uint16_t param_6w = 0;
    std::int32_t param_7l = 0;
    basic_single param_8s{};
    macro_msg_base msg_base;
};
extern macro_state macros;

// The message parameters one text names, given to the routine that shows or
// raises it as designated initialisers: {.param_3 = name, .param_5w = code}.
// Each one given goes into the macro parameters just before the text is
// expanded; those not given keep what they hold, so that every expansion
// along the way (a fatal error's screen line and caller log entry as well)
// shows what it showed when the caller set them itself.
struct message_params {
    std::optional<pstring<128>> param_2 = std::nullopt;
    std::optional<pstring<128>> param_3 = std::nullopt;
    std::optional<pstring<128>> param_4 = std::nullopt;
    std::optional<std::uint16_t> param_5w = std::nullopt;
    std::optional<std::uint16_t> param_6w = std::nullopt;
    std::optional<std::int32_t> param_7l = std::nullopt;
    std::optional<basic_single> param_8s = std::nullopt;
};
// Puts the ones given into the macro parameters.
void set_message_params(const message_params& params);

// The start values (for kit_init): the message parameters empty and 0, and
// msg_base cleared, so that "$MSGCOUNT$" and "$LASTMSGNO$" show 0.
void reset_macros();

// Replaces, in place, every macro of the table and every @X code in text
// (at most 255 characters; what an expansion adds beyond that is cut). The
// action macros act here, before any of the text is sent.
void expand_macros(string255& text);
// The same for a shorter text, cut back to its own maximum afterwards.
template <std::size_t N>
void expand_macros(pstring<N>& text) {
    string255 work(text);
    expand_macros(work);
    text = work;
}

// Up to ten times: the first occurrence of name becomes value (cut at 128);
// the text is cut at 255 after each step. A value that contains its own name
// is thus replaced again, at most ten times in all.
void replace_text(string255& text, std::string_view name, std::string_view value);
