// Secrets that a program must carry (a fixed password, a key text): the
// program's bytes hold them only masked, and they are unmasked into a local
// buffer for the call that needs them and wiped when it ends.
#pragma once

#include <cstddef>

constexpr unsigned char TEXT_MASK_SEED = 0x6B;

constexpr unsigned char MaskTextByte(unsigned char byte, size_t index) {
    return static_cast<unsigned char>(byte ^ (TEXT_MASK_SEED + 37 * index));
}

// A text of N - 1 characters, masked.
template <size_t N>
struct MaskedText {
    unsigned char bytes[N - 1];
};

// Evaluated by the compiler only: the program holds the masked bytes.
template <size_t N>
consteval MaskedText<N> MaskText(const char (&text)[N]) {
    MaskedText<N> masked{};
    for (size_t i = 0; i + 1 < N; ++i) masked.bytes[i] = MaskTextByte(static_cast<unsigned char>(text[i]), i);
    return masked;
}

// The plain text of a masked one, NUL-terminated, for as long as this
// lives; wiped afterwards.
template <size_t N>
class UnmaskedText {
public:
    explicit UnmaskedText(const MaskedText<N>& masked) {
        // Read through a volatile pointer, so that the optimiser cannot fold
        // the unmasking into plain constants in the program.
        const volatile unsigned char* bytes = masked.bytes;
        for (size_t i = 0; i + 1 < N; ++i) text_[i] = static_cast<char>(MaskTextByte(bytes[i], i));
        text_[N - 1] = '\0';
    }
    ~UnmaskedText() {
        volatile char* text = text_;
        for (size_t i = 0; i < N; ++i) text[i] = '\0';
    }
    UnmaskedText(const UnmaskedText&) = delete;
    UnmaskedText& operator=(const UnmaskedText&) = delete;

    const char* Text() const { return text_; }

private:
    char text_[N];
};
