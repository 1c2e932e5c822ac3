// GoogleTest checks of what the door sent, for unit and whole-program
// tests alike.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace test {

// Whether the pieces occur in text in this order (each after the end of the
// one before); the first one missing is named in the failure.
inline ::testing::AssertionResult in_order(std::string_view text,
                                           std::initializer_list<std::string_view> pieces) {
    std::size_t at = 0;
    for (std::string_view piece : pieces) {
        const std::size_t found = text.find(piece, at);
        if (found == std::string_view::npos) {
            return ::testing::AssertionFailure()
                   << "\"" << piece << "\" missing (after offset " << at << ") in:\n"
                   << text;
        }
        at = found + piece.size();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace test
