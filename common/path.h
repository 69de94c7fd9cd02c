// A path as the platform takes it: at most MAX_PATH bytes with its NUL.
// Whatever would not fit is refused and leaves the path as it was, never
// cut: a cut path could name another file.
#pragma once

#include "platform/winapi.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

class Path {
public:
    Path() { text_[0] = '\0'; }
    // A path that is the text; an empty path when it would not fit.
    static Path Of(const char* text) {
        Path path;
        if (!path.Append(text)) path.Clear();
        return path;
    }

    const char* Text() const { return text_; }
    size_t Length() const { return length_; }
    bool IsEmpty() const { return length_ == 0; }
    void Clear() {
        length_ = 0;
        text_[0] = '\0';
    }

    // Appends the texts in turn; false, with the path unchanged, when they
    // would not all fit.
    template <class... Texts>
    [[nodiscard]] bool Append(const char* first, Texts... more) {
        size_t before = length_;
        if (AppendOne(first) && (AppendOne(more) && ...)) return true;
        length_ = before;
        text_[length_] = '\0';
        return false;
    }

    // Appends a backslash and the name: a file below this directory.
    [[nodiscard]] bool AppendName(const char* name) { return Append("\\", name); }

    // Appends an unsigned decimal number.
    [[nodiscard]] bool AppendNumber(uint32_t number) {
        char digits[16];
        snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(number));
        return Append(digits);
    }

private:
    bool AppendOne(const char* text) {
        size_t length = strlen(text);
        if (length >= sizeof text_ - length_) return false;
        memcpy(text_ + length_, text, length + 1);
        length_ += length;
        return true;
    }

    char text_[MAX_PATH];
    size_t length_ = 0;
};
