/*
 * Steps through one line of text from left to right. The readers skip leading blanks first, and
 * the position never passes the end of the text, which keeps substr and compare from throwing
 * there. The text is held by reference, so it must outlive the cursor and stay unchanged.
 */
#include "line_cursor.h"

#include <algorithm>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

LineCursor::LineCursor(const std::string& text) : text_(text) {}

void LineCursor::skipBlanks() {
    while (position_ < text_.size() && isBlank(text_[position_]))
        ++position_;
}

bool LineCursor::atBlankOrEnd() const {
    return position_ >= text_.size() || isBlank(text_[position_]);
}

bool LineCursor::atEnd() {
    skipBlanks();
    return position_ >= text_.size();
}

std::string LineCursor::word() {
    skipBlanks();
    const std::size_t start = position_;
    while (!atBlankOrEnd())
        ++position_;
    return text_.substr(start, position_ - start);
}

std::string LineCursor::rest() {
    skipBlanks();
    std::string left = text_.substr(position_);
    position_ = text_.size();
    return left;
}

bool LineCursor::nextIsArrow() {
    skipBlanks();
    if (text_.compare(position_, 2, "->") != 0)
        return false;
    const std::size_t after = position_ + 2;
    // The arrow must stand alone: "-> x" matches, "->x" does not.
    return after >= text_.size() || isBlank(text_[after]);
}

bool LineCursor::nextStartsWith(const std::string& prefix) {
    skipBlanks();
    return text_.compare(position_, prefix.size(), prefix) == 0;
}

void LineCursor::skip(std::size_t count) {
    // Clamped to the end to keep the position valid for the other readers.
    position_ = std::min(text_.size(), position_ + count);
}

bool LineCursor::quotedString(std::string& out, std::string& error) {
    skipBlanks();
    out.clear();
    if (position_ >= text_.size() || text_[position_] != '"') {
        error = "expected a quoted string";
        return false;
    }
    ++position_;
    while (position_ < text_.size() && text_[position_] != '"') {
        const char c = text_[position_++];
        // A backslash escapes only a quote or another backslash: \" gives a quote, while \n stays
        // as two characters.
        const bool escape = c == '\\' && position_ < text_.size() &&
                            (text_[position_] == '"' || text_[position_] == '\\');
        out.push_back(escape ? text_[position_++] : c);
    }
    if (position_ >= text_.size()) {
        error = "missing closing quote";
        return false;
    }
    ++position_;
    // Refuses input such as "a"b, though out already holds the text between the quotes.
    if (atBlankOrEnd())
        return true;
    error = "text right after a closing quote";
    return false;
}
