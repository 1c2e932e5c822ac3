// Length-prefixed byte strings with a declared maximum, as the door's run-time
// library had them: byte 0 holds the length, bytes 1..N the text. Assigning or
// appending more than N bytes keeps the first N; nothing is ever rejected.
// Texts are code page 437 bytes; no conversion happens anywhere.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t N>
class pstring {
    static_assert(N >= 1 && N <= 255, "a string holds 1 to 255 bytes");

  public:
    static constexpr std::size_t max_size = N;

    constexpr pstring() = default;
    pstring(std::string_view s) { assign(s); }  // NOLINT: implicit like the old language
    pstring(const char* s) { assign(std::string_view(s)); }
    template <std::size_t M>
    pstring(const pstring<M>& other) {  // NOLINT
        assign(other.view());
    }

    pstring& operator=(std::string_view s) { return assign(s); }
    pstring& operator=(const char* s) { return assign(std::string_view(s)); }
    pstring& operator=(char c) { return assign(std::string_view(&c, 1)); }
    template <std::size_t M>
    pstring& operator=(const pstring<M>& other) {
        return assign(other.view());
    }

    pstring& assign(std::string_view s) {
        std::size_t n = std::min(s.size(), N);
        copy_in(0, s.data(), n);
        bytes_[0] = static_cast<std::uint8_t>(n);
        return *this;
    }

    pstring& append(std::string_view s) {
        const std::size_t at = size();
        std::size_t n = std::min(s.size(), N - at);
        copy_in(at, s.data(), n);
        bytes_[0] = static_cast<std::uint8_t>(at + n);
        return *this;
    }
    pstring& operator+=(std::string_view s) { return append(s); }
    pstring& operator+=(char c) { return push_back(c); }
    template <std::size_t M>
    pstring& operator+=(const pstring<M>& other) {
        return append(other.view());
    }

    pstring& push_back(char c) {
        if (size() < N) {
            bytes_[1 + size()] = static_cast<std::uint8_t>(c);
            ++bytes_[0];
        }
        return *this;
    }

    // Sets the length byte directly (cut at N); new bytes keep what they held.
    void set_length(std::size_t n) { bytes_[0] = static_cast<std::uint8_t>(std::min(n, N)); }
    void clear() { bytes_[0] = 0; }
    // Removes count bytes from 0-based position pos (clipped at the end).
    void erase(std::size_t pos, std::size_t count = 255) {
        if (pos >= size()) return;
        count = std::min(count, size() - pos);
        if (count == 0) return;
        std::memmove(bytes_ + 1 + pos, bytes_ + 1 + pos + count, size() - pos - count);
        bytes_[0] = static_cast<std::uint8_t>(size() - count);
    }
    // Inserts s before 0-based position pos; what passes N is cut off the end.
    void insert(std::size_t pos, std::string_view s) {
        pos = std::min(pos, size());
        std::string t(view().substr(0, pos));
        t.append(s);
        t.append(view().substr(pos));
        assign(t);
    }

    // The length byte never exceeds N; saying so lets the compiler see that
    // every copy stays inside the array.
    std::size_t size() const { return std::min<std::size_t>(bytes_[0], N); }
    std::size_t length() const { return size(); }
    bool empty() const { return bytes_[0] == 0; }

    // 0-based access to the text bytes.
    // 0-based; any position below N, also past the length (the old
    // language's code writes there and then sets the length).
    char& operator[](std::size_t i) {
        assert(i < N);
        return reinterpret_cast<char&>(bytes_[1 + i]);
    }
    char operator[](std::size_t i) const {
        assert(i < N);
        return static_cast<char>(bytes_[1 + i]);
    }
    char back() const { return empty() ? '\0' : (*this)[size() - 1]; }

    std::string_view view() const {
        return std::string_view(reinterpret_cast<const char*>(bytes_ + 1), size());
    }
    operator std::string_view() const { return view(); }  // NOLINT
    std::string str() const { return std::string(view()); }
    char* data() { return reinterpret_cast<char*>(bytes_ + 1); }
    const char* data() const { return reinterpret_cast<const char*>(bytes_ + 1); }

    // The whole record as the old run-time laid it out: length byte first.
    std::uint8_t* raw() { return bytes_; }
    const std::uint8_t* raw() const { return bytes_; }

    template <std::size_t M>
    bool operator==(const pstring<M>& o) const {
        return view() == o.view();
    }
    bool operator==(std::string_view s) const { return view() == s; }
    bool operator==(const char* s) const { return view() == std::string_view(s); }

  private:
    // Copies count bytes to text position at (0-based); the source may overlap
    // the string itself and may be null when count is 0.
    void copy_in(std::size_t at, const char* from, std::size_t count) {
        if (count == 0 || at >= N) return;
        count = std::min(count, N - at);
        // GCC 12 at -O2 cannot tell a std::string's inline buffer from its
        // heap text and warns of reads past the inline one; the count is the
        // source's own length, cut to the room left here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
        std::memmove(bytes_ + 1 + at, from, count);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    }

    std::uint8_t bytes_[N + 1] = {0};
};

using string255 = pstring<255>;

// Concatenation gives a full-size string, cut at 255 as the old language did.
template <std::size_t A>
string255 operator+(const pstring<A>& a, std::string_view b) {
    string255 r(a.view());
    r.append(b);
    return r;
}
template <std::size_t A>
string255 operator+(std::string_view a, const pstring<A>& b) {
    string255 r(a);
    r.append(b.view());
    return r;
}
template <std::size_t A, std::size_t B>
string255 operator+(const pstring<A>& a, const pstring<B>& b) {
    string255 r(a.view());
    r.append(b.view());
    return r;
}
template <std::size_t A>
string255 operator+(const pstring<A>& a, char c) {
    string255 r(a.view());
    r.push_back(c);
    return r;
}
