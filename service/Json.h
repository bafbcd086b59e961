#pragma once

// The little JSON the service's protocol needs: a reader for one request line (flat objects of
// numbers, strings, booleans and arrays of numbers, though any well-formed JSON is read), and a
// writer that appends to a string. The reader is given a line whose length the server already
// bounded, and bounds its own nesting, so nothing a peer sends sizes an allocation unchecked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kxenc8d {

struct JsonMember;

class JsonValue
{
public:
    enum class Kind
    {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object
    };

    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    bool integral = false;        // the number was written without fraction or exponent
    std::int64_t integer = 0;     // its value, when integral and within 64 bits
    std::string text;             // a string's value
    std::vector<JsonValue> items; // an array's elements
    // An object's, in the order read. Not a std::pair: a pair may not hold a type still being
    // declared (GCC lets it pass, clang does not).
    std::vector<JsonMember> members;

    // An object's member, or nullptr (also when this is no object).
    const JsonValue* find(std::string_view key) const;
};

struct JsonMember
{
    std::string name;
    JsonValue value;
};

// Reads one JSON text. Empty, with `error` set to one line, when it is not well-formed.
std::optional<JsonValue> parseJson(std::string_view text, std::string& error);

// Appends `text` as a JSON string, quotes included. Bytes outside printable ASCII are escaped,
// so whatever is written is valid JSON and safe on a terminal.
void appendJsonString(std::string& out, std::string_view text);

// Appends a number with at most `decimals` digits after the point and no trailing zeros.
void appendJsonNumber(std::string& out, double value, int decimals);

void appendJsonInteger(std::string& out, std::int64_t value);

// {"class":"error","message":...} and its newline.
std::string errorLine(std::string_view message);

} // namespace kxenc8d
