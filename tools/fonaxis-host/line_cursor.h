// Reading words and quoted strings from a scenario line.
#pragma once

#include <cstddef>
#include <string>

class LineCursor {
public:
    explicit LineCursor(const std::string& text);

    // True when only blanks are left.
    bool atEnd();
    // The next run of non-blank characters; empty at the end.
    std::string word();
    // Everything left, without leading blanks.
    std::string rest();
    // True when the next word is "->".
    bool nextIsArrow();
    // True when the text left (after blanks) starts with prefix.
    bool nextStartsWith(const std::string& prefix);
    void skip(std::size_t count);
    // Reads "..." with \" and \\ escapes; the next character must be a blank
    // or the end of the line.
    bool quotedString(std::string& out, std::string& error);

private:
    void skipBlanks();
    bool atBlankOrEnd() const;

    const std::string& text_;
    std::size_t position_ = 0;
};
