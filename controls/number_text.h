// The text routines of numeric entry: what a numeric edit accepts while the
// user types, how it normalises a number when the focus leaves and how it
// groups the number for display. Pure functions over UTF-16 text, so that
// the edit control, the terminal prompt and the tests share them.
#pragma once

#include <bitset>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dorvex::controls {

// A set of accepted characters (codes 0 to 255; a character above 255 is
// never in it).
using CharSet = std::bitset<256>;
inline bool InSet(const CharSet& set, char16_t c) {
  return c < 256 && set.test(c);
}

// A number text that cannot be converted. The message (UTF-8) is the one
// the user sees.
class ConvertError : public std::runtime_error {
 public:
  explicit ConvertError(const std::u16string& message);
  const std::u16string& message() const { return message_; }

 private:
  std::u16string message_;
};

// The largest integer part a numeric edit takes: 15 significant digits,
// all of which a double holds exactly, so a number is never written back
// in exponent form nor with digits it did not have.
inline constexpr double kLargestNumber = 999999999999999.0;

// Message templates of the numeric checks.
inline constexpr char16_t kNotANumberTemplate[] = u"Zadaná číselná hodnota \"%%\" není číslo !";
inline constexpr char16_t kMaximumText[] = u"Maximální číselná hodnota je ";
inline constexpr char16_t kMinimumText[] = u"Minimální číselná hodnota je ";

// The message of a limit: `prefix`, then the number between double quotes.
std::u16string LimitMessage(std::u16string_view prefix, double limit, char16_t separator);

// text-to-number: an optional sign, digits with at most one `separator`,
// an optional exponent. False for anything else, the empty text included.
bool TextToNumber(std::u16string_view text, char16_t separator, double& value);
// number-to-text: at most 15 significant digits, `separator` as decimal
// separator, no thousands separator and never an exponent form.
std::u16string NumberToText(double value, char16_t separator);

// True when `c` is "," or "." and the text already holds "." or ",", or
// holds "-" while the caret is at 0.
bool SeparatorRefused(std::u16string_view text, int caret, char16_t c);
// True when `c` is "-" and the text already holds "-" or the caret is
// past 0.
bool MinusRefused(std::u16string_view text, int caret, char16_t c);
// The text without the characters outside `set`, order kept.
std::u16string KeepOnlyChars(std::u16string_view text, const CharSet& set);
// The template with its first "%%" replaced by `value`.
std::u16string SubstituteValue(std::u16string_view value, std::u16string_view templ);
// Every occurrence of `pattern` replaced, left to right, without rescanning
// inserted text; `flags` holding "U" or "u" ignores the case of a to z. An
// empty pattern replaces nothing.
std::u16string ReplaceAll(std::u16string_view source,
                          std::u16string_view pattern,
                          std::u16string_view replacement,
                          std::u16string_view flags);

// Normalises a number text in place: sign, leading zeros, exactly
// `decimals` kept decimals (cut, not rounded), padded to `decimals_shown`.
// Throws ConvertError (text unchanged) when it is no number or its integer
// part exceeds kLargestNumber.
void NormalizeNumber(std::u16string& text, char16_t separator, int decimals, int decimals_shown);

// Groups a number text for display in place: decimals beyond
// `decimals_shown` cut, the integer part (a leading minus counts as a
// character) grouped by `group_size` from the right with `group_separator`.
void GroupForDisplay(std::u16string& text,
                     char16_t separator,
                     int group_size,
                     int decimals_shown,
                     char16_t group_separator);

}  // namespace dorvex::controls
