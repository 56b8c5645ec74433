// SPDX-License-Identifier: MIT
#pragma once
// The parameter text of a text command, parsed when the object is made:
//
//   name                      name only
//   name=value                value exactly as written (blanks kept)
//   name={k1=v1; k2 = v2}     named pairs, every white-space character removed from keys and values
//
// The name is the text before the first "=" (not trimmed). When the text after it holds a "{",
// the value stays empty and the pairs are read from that "{" on: key up to the next "=", value up
// to the next ";" or "}", until no "=" or no ";"/"}" follows. A pair list without its "}" ends at
// the last complete pair.
//
// A plain parser with no camera behind it: any text is accepted, nothing throws but allocation.
// Thread use: none of its own; one object per command.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CommandParameter {
public:
    using Pair = std::pair<std::string, std::string>;

    explicit CommandParameter(std::string_view source);

    const std::string& Source() const { return mSource; }
    const std::string& Name() const { return mName; }
    const std::string& Value() const { return mValue; }
    const std::vector<Pair>& Pairs() const { return mPairs; }

    // "Parsed contents: " + " (key = value)" per pair + " From source: " + the source text.
    const std::string& Describe();

    // The first pair whose key equals key without regard to letter case, or null.
    const Pair* FindPair(std::string_view key) const;
    // False when the key is missing; else out := the value read as a decimal number from its start
    // (0 when it does not start with one; "0x1f" reads 0) and true. The int form keeps the low
    // 32 bits of the number.
    bool GetInt(std::string_view key, int& out) const;
    bool GetInt64(std::string_view key, int64_t& out) const;
    // False when the key is missing; else out := the value and true.
    bool GetString(std::string_view key, std::string& out) const;

private:
    void ParsePairs(std::string_view list);

    std::string mSource;
    std::string mName;
    std::string mValue;
    std::vector<Pair> mPairs;
    std::string mDescription;
};
